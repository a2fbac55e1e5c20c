// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the benchmark programs share besides the receiver: CPU time, order statistics, and the
// scenarios named on the command line.

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tolvex::bench {

// CPU seconds (user + system) from one getrusage reading.
inline double Seconds(const rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct CpuTime {
  double process = 0;  // seconds, every thread
  double thread = 0;   // seconds, the calling thread alone
};

inline CpuTime CpuNow() {
  rusage self{};
  rusage thread{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_THREAD, &thread);
  return {Seconds(self), Seconds(thread)};
}

// Order statistics for the tables: the value at fraction p of the sorted values (NAN when empty).
inline double Percentile(std::vector<double> values, double p) {
  if (values.empty())
    return NAN;
  const auto k = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
  return values[k];
}

inline double Median(std::vector<double> values) {
  return Percentile(std::move(values), 0.5);
}

inline double Max(const std::vector<double>& values) {
  return values.empty() ? NAN : *std::max_element(values.begin(), values.end());
}

inline double Min(const std::vector<double>& values) {
  return values.empty() ? NAN : *std::min_element(values.begin(), values.end());
}

// One of the kernel's UDP counters in /proc/net/snmp (OutDatagrams: datagrams sent; NoPorts:
// datagrams that arrived where nothing listens), or -1 where it cannot be read. It counts every
// socket in this network namespace, so a delta is a rate only while nothing else sends: the tables
// print it beside their own counts to show when it was not, or run in a namespace of their own.
// file: another namespace's table (/proc/thread-self/net/snmp, read from a thread moved there).
inline std::int64_t UdpCounter(const std::string& wanted, const char* file = "/proc/net/snmp") {
  std::ifstream snmp(file);
  std::string header;
  std::string line;
  while (std::getline(snmp, line)) {
    if (line.rfind("Udp: ", 0) != 0)
      continue;
    if (header.empty()) {
      header = line;
      continue;
    }
    std::istringstream names(header);
    std::istringstream values(line);
    std::string name;
    std::string value;
    while (names >> name && values >> value) {
      if (name == wanted) {
        try {
          return std::stoll(value);
        } catch (const std::exception&) {
          return -1;
        }
      }
    }
    return -1;
  }
  return -1;
}

inline std::int64_t UdpOutDatagrams() {
  return UdpCounter("OutDatagrams");
}

// |gap - interval| in microseconds for each pair of consecutive arrivals.
inline std::vector<double> Deviations(const std::vector<std::int64_t>& arrivals,
                                      std::int32_t intervalMs) {
  std::vector<double> deviation;
  for (std::size_t i = 1; i < arrivals.size(); ++i) {
    const double gapUs = static_cast<double>(arrivals[i] - arrivals[i - 1]) / 1e3;
    deviation.push_back(std::abs(gapUs - intervalMs * 1e3));
  }
  return deviation;
}

// The scenarios named on the command line: [rate] [zero] [cpu] [closed] [spin] [drawn] [link]
// [blip] [--quick] [--nobody] [--ms=N]; none named means rate, zero and cpu. spin only sends for a
// while, for a profiler or strace to watch: at interval 0 unless --ms says otherwise, to a port
// where nobody listens with --nobody; drawn (the window's) times drawn intervals; blip takes a veth
// link down for 5 s under an unlimited run.
struct Scenarios {
  bool quick = false;
  bool rate = false;
  bool zero = false;
  bool cpu = false;
  bool closed = false;
  bool spin = false;
  bool drawn = false;
  bool link = false;
  bool blip = false;
  bool nobody = false;
  int spinMs = 0;
};

// False (after printing the usage) on an unknown argument.
inline bool ParseScenarios(int argc, char** argv, Scenarios& s) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quick") {
      s.quick = true;
    } else if (arg == "rate") {
      s.rate = true;
    } else if (arg == "zero") {
      s.zero = true;
    } else if (arg == "cpu") {
      s.cpu = true;
    } else if (arg == "closed") {
      s.closed = true;
    } else if (arg == "spin") {
      s.spin = true;
    } else if (arg == "drawn") {
      s.drawn = true;
    } else if (arg == "link") {
      s.link = true;
    } else if (arg == "blip") {
      s.blip = true;
    } else if (arg == "--nobody") {
      s.nobody = true;
    } else if (arg.rfind("--ms=", 0) == 0 && arg.size() > 5 &&
               arg.find_first_not_of("0123456789", 5) == std::string::npos && arg.size() < 10) {
      s.spinMs = std::stoi(arg.substr(5));
    } else {
      std::fprintf(stderr,
                   "usage: %s [rate] [zero] [cpu] [closed] [spin] [drawn] [link] [blip] [--quick] "
                   "[--nobody] [--ms=N]\n",
                   argv[0]);
      return false;
    }
  }
  if (!s.rate && !s.zero && !s.cpu && !s.closed && !s.spin && !s.drawn && !s.link && !s.blip)
    s.rate = s.zero = s.cpu = true;
  return true;
}

}  // namespace tolvex::bench
