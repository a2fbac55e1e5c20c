// SPDX-License-Identifier: GPL-3.0-or-later
// Ticks at interval 0 whose datagrams go out in batches: a run must show and send exactly what the
// same run of single ticks does, failures included.
#include "traffic/send_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "endpoint/held_datagrams.h"
#include "tests/traffic_fakes.h"
#include "traffic/failure_wording.h"
#include "traffic/traffic_run.h"

namespace tolvex {
namespace {

// The run's rig with a sender of either kind: one that batches, one that only sends singly.
struct Rig {
  explicit Rig(bool batching) : batches(batching) {
    sender.batches = batching;
    fakes::CommitStartSettings(run);
    run.Commit(Box::ISconst, "0");
    run.CaptureFrequency();
  }
  // Fires the timer while it is enabled, at most firings times.
  void Fire(int firings) {
    for (int i = 0; i < firings && timer.enabled; ++i)
      run.Tick();
  }
  // Fires until the run has done ticks ticks, or stopped.
  void FireTicks(std::int64_t ticks) {
    while (timer.enabled && run.Ticks() < ticks)
      run.Tick();
  }
  // Fires as a run on the endpoint goes: while the link holds the timer, the link takes what
  // waits (the socket's write readiness) and the run hears of it. Until the run stops, or at most
  // firings; how many times the timer was held.
  int FireThroughLink(int firings) {
    int holds = 0;
    for (int i = 0; i < firings && timer.enabled; ++i) {
      if (timer.held) {
        ++holds;
        for (int tries = 0; !sender.Free(); ++tries) {
          if (tries == 1000) {
            ADD_FAILURE() << "the link never took what waits";
            return holds;
          }
        }
        run.LinkChanged();
        EXPECT_FALSE(timer.held);
        continue;
      }
      run.Tick();
    }
    // A finite run that ended by itself leaves its last datagrams to go.
    for (int tries = 0; !timer.enabled && !sender.Free() && tries < 1000; ++tries) {
    }
    EXPECT_EQ(sender.linkFailures, 0);  // the link was only ever full
    return holds;
  }
  [[nodiscard]] const std::vector<std::string>& Datagrams() const { return sender.sent; }

  bool batches;
  fakes::Display display;
  fakes::Timer timer;
  fakes::Sender sender;
  fakes::SteppingCounter counter;
  RandomSource random;
  TrafficRun run{display, timer, sender, random, counter};
};

// Everything a run shows, sends and keeps, of a batching rig against a single-tick one.
void ExpectSameRun(const Rig& batched, const Rig& single) {
  EXPECT_EQ(batched.run.Ticks(), single.run.Ticks());
  EXPECT_EQ(batched.run.FailedTicks(), single.run.FailedTicks());
  EXPECT_EQ(batched.run.State(), single.run.State());
  EXPECT_EQ(batched.run.NumLoops(), single.run.NumLoops());
  EXPECT_EQ(batched.run.Packet(), single.run.Packet());
  EXPECT_EQ(batched.run.Meter().IntervalSum(), single.run.Meter().IntervalSum());
  EXPECT_EQ(batched.display.state, single.display.state);
  EXPECT_EQ(batched.display.barValue, single.display.barValue);
  EXPECT_EQ(batched.display.barMax, single.display.barMax);
  EXPECT_EQ(batched.display.averages, single.display.averages);
  EXPECT_EQ(batched.display.messages, single.display.messages);
  EXPECT_EQ(batched.display.trouble, single.display.trouble);
  EXPECT_EQ(batched.timer.intervals, single.timer.intervals);
  EXPECT_EQ(batched.timer.enabled, single.timer.enabled);
  EXPECT_EQ(batched.Datagrams(), single.Datagrams());
}

TEST(SendBatch, FiniteRunsGoOutInBatchesUpToWhatIsLeftAndShowWhatSingleTicksShow) {
  const struct {
    const char* total;
    std::vector<std::int32_t> sends;
  } cases[] = {
      {"1", {1}},      {"2", {2}},
      {"63", {63}},    {"64", {64}},
      {"65", {64, 1}}, {"1000", {64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    Rig batched(true);
    Rig single(false);
    for (Rig* rig : {&batched, &single}) {
      rig->run.Commit(Box::TotalPackets, c.total);
      rig->run.Commit(Box::NumSamples, "7");  // averages inside batches and across them
      rig->run.Start();
      rig->Fire(5000);
    }
    EXPECT_EQ(batched.sender.sends, c.sends);
    EXPECT_EQ(batched.run.State(), RunState::Stopped);
    EXPECT_EQ(static_cast<std::int64_t>(batched.Datagrams().size()), batched.run.Ticks());
    EXPECT_EQ(batched.display.barValue, static_cast<float>(std::stoi(c.total)));
    ExpectSameRun(batched, single);
  }
}

TEST(SendBatch, UnlimitedAndOddCountsShowWhatSingleTicksShow) {
  const struct {
    const char* name;
    const char* total;
    const char* samples;
    const char* size;
    const char* fill;
    bool batches;  // whether any batch goes out
  } cases[] = {
      {"unlimited", "-1", "10", "8", "F", true},
      {"zero is unlimited", "0", "10", "8", "F", true},
      {"count wraps at minus two billion", "-1999999950", "10", "8", "F", true},
      // The lowest count: its first tick goes singly, then the count is -1 and the rest batch.
      {"lowest count", "-2147483648", "10", "8", "F", true},
      // Every tick fails before its send: nothing goes out at all.
      {"samples box 0", "-1", "0", "8", "F", false},
      {"negative size", "-1", "10", "-3", "F", false},
      {"empty fill", "-1", "10", "8", "", false},
      // Whole number 1, real number 0.6: an average every tick, divided by 0.6.
      {"samples 0.6", "-1", "0.6", "8", "F", true},
      {"multibyte fill", "-1", "10", "3", "\xC3\xA9", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig batched(true);
    Rig single(false);
    for (Rig* rig : {&batched, &single}) {
      rig->run.Commit(Box::TotalPackets, c.total);
      rig->run.Commit(Box::NumSamples, c.samples);
      rig->run.Commit(Box::Pconst, c.size);
      rig->run.Commit(Box::PacketFill, c.fill);
      rig->run.Start();
    }
    batched.Fire(20);
    single.FireTicks(batched.run.Ticks());
    EXPECT_EQ(batched.sender.sends.size() < batched.Datagrams().size(), c.batches);
    ExpectSameRun(batched, single);
  }
}

TEST(SendBatch, AFailedBatchReplaysItsTicksSinglyAndTheFirstFailingTickFailsOnce) {
  Rig batched(true);
  Rig single(false);
  batched.sender.batches = false;
  batched.sender.failFrom = 3;
  batched.sender.failWith = errc::NoBufferSpace;
  for (Rig* rig : {&batched, &single}) {
    rig->run.Commit(Box::TotalPackets, "200");
    rig->run.Start();
  }
  // The fake single sender fails every send once told to: the third tick is the first to fail.
  batched.Fire(2);
  single.Fire(2);
  single.sender.failWith = errc::NoBufferSpace;
  batched.Fire(3);
  single.Fire(3);

  EXPECT_EQ(batched.sender.asked, (std::vector<std::int32_t>{64}));
  EXPECT_EQ(batched.sender.singleSends, 5);
  EXPECT_EQ(batched.run.Ticks(), 5);
  EXPECT_EQ(batched.run.FailedTicks(), 3);
  EXPECT_EQ(batched.run.NumLoops(), 198);
  ASSERT_EQ(batched.display.messages.size(), 1u);
  EXPECT_EQ(batched.display.messages.front().rfind(TrapMessage(errc::NoBufferSpace), 0), 0u);
  EXPECT_EQ(batched.run.State(), RunState::Failing);
  ExpectSameRun(batched, single);

  // The replay covers the batch's 64 ticks; the tick after them tries a batch again.
  batched.sender.failWith = 0;
  batched.sender.batches = true;
  batched.FireTicks(64);
  EXPECT_EQ(batched.sender.asked.size(), 1u);
  batched.Fire(1);
  EXPECT_EQ(batched.sender.asked, (std::vector<std::int32_t>{64, 64}));
  EXPECT_EQ(batched.sender.sends.back(), 64);
  EXPECT_EQ(batched.run.Ticks(), 128);
  EXPECT_EQ(batched.run.State(), RunState::Running);
}

TEST(SendBatch, ASettingChangedMidRunDecidesTheVeryNextTick) {
  const struct {
    const char* name;
    void (*change)(TrafficRun&);
    std::int32_t nextSend;  // 1: a single datagram
    std::size_t nextSize;
  } cases[] = {
      {"size Uniform", [](TrafficRun& r) { r.ChooseSize(Distribution::Uniform); }, 64, 0},
      {"interval Uniform", [](TrafficRun& r) { r.ChooseInterval(Distribution::Uniform); }, 1, 8},
      {"interval 1 ms", [](TrafficRun& r) { r.Commit(Box::ISconst, "1"); }, 1, 8},
      {"no size option", [](TrafficRun& r) { r.ChooseSize(Distribution::None); }, 1, 8},
      {"another constant size", [](TrafficRun& r) { r.Commit(Box::Pconst, "9"); }, 64, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(true);
    rig.run.Commit(Box::TotalPackets, "-1");
    rig.run.Start();
    rig.Fire(1);
    ASSERT_EQ(rig.sender.sends, (std::vector<std::int32_t>{64}));
    c.change(rig.run);
    rig.Fire(1);
    ASSERT_EQ(rig.sender.sends.size(), 2u);
    EXPECT_EQ(rig.sender.sends[1], c.nextSend);
    if (c.nextSize != 0) {
      EXPECT_EQ(rig.sender.sent.back().size(), c.nextSize);
    }
    EXPECT_EQ(rig.run.Ticks(), 64 + c.nextSend);
  }
}

// Settings of a run whose sizes, and maybe intervals, are drawn.
struct Drawn {
  const char* name;
  Distribution interval;
  const char* from;  // the interval's Uniform bounds, or the exponential mean and constant
  const char* to;
  Distribution size;
  const char* sizeFrom;  // likewise for the size
  const char* sizeTo;
  const char* total = "1000";
  const char* fill = "F";

  void CommitTo(TrafficRun& run) const {
    run.Commit(Box::TotalPackets, total);
    run.Commit(Box::NumSamples, "7");  // averages inside batches and across them
    run.Commit(Box::PacketFill, fill);
    run.Commit(interval == Distribution::Uniform ? Box::UniTfrom : Box::ISexp, from);
    run.Commit(interval == Distribution::Uniform ? Box::UniTto : Box::ExpTconst, to);
    run.Commit(size == Distribution::Uniform ? Box::UniPfrom : Box::Pexp, sizeFrom);
    run.Commit(size == Distribution::Uniform ? Box::UniPto : Box::ExpPConst, sizeTo);
    run.ChooseInterval(interval);
    run.ChooseSize(size);
  }
};

// The tick's interval in force after each tick of a rig that ran without failures: Start sets the
// first.
std::int32_t IntervalAfterTick(const Rig& rig, std::size_t tick) {
  return rig.timer.intervals.at(tick + 1);
}

// One setting started on a batching rig and on a single-tick rig: the first fired, the second for
// as many ticks, and the two runs compared.
struct SideBySide {
  Rig batched{true};
  Rig single{false};
  explicit SideBySide(const Drawn& c) {
    for (Rig* rig : {&batched, &single}) {
      c.CommitTo(rig->run);
      rig->run.Start();
    }
    batched.Fire(400);
    single.FireTicks(batched.run.Ticks());
    ExpectSameRun(batched, single);
  }
};

TEST(SendBatch, DrawnSizesAndDrawnZeroIntervalsGoOutInBatchesAsSingleTicksSendThem) {
  using D = Distribution;
  const Drawn cases[] = {
      {"sizes Uniform 1 to 50", D::Constant, "", "", D::Uniform, "1", "50"},
      {"unlimited", D::Constant, "", "", D::Uniform, "1", "50", "-1"},
      {"sizes Exponential", D::Constant, "", "", D::Exponential, "8", "0"},
      {"two-byte fill", D::Constant, "", "", D::Uniform, "0", "5", "300", "\xC3\xA9"},
      // Every interval is drawn and comes out 0: the draws still alternate with the sizes'.
      {"intervals Uniform 0 to 0", D::Uniform, "0", "0", D::Uniform, "1", "50"},
      {"equal sizes, intervals drawn 0", D::Uniform, "0", "0", D::Constant, "", ""},
      // About half the intervals come out 1 ms: each ends its batch, the next tick waits.
      {"intervals Uniform 0 to 1", D::Uniform, "0", "1", D::Uniform, "1", "50"},
      {"intervals Exponential mean 1", D::Exponential, "1", "0", D::Uniform, "1", "50"},
  };
  for (const Drawn& c : cases) {
    SCOPED_TRACE(c.name);
    SideBySide both(c);
    const Rig& batched = both.batched;
    EXPECT_EQ(batched.run.FailedTicks(), 0);
    EXPECT_EQ(static_cast<std::int64_t>(batched.Datagrams().size()), batched.run.Ticks());

    // A batch ends where a tick's interval is not 0, at 64, or at the end of the run; never
    // earlier, and no tick waits inside one.
    std::size_t tick = 0;
    std::size_t batches = 0;
    for (const std::int32_t sent : batched.sender.sends) {
      ASSERT_LE(sent, SendBatch::kMostTicks);
      for (std::int32_t k = 0; k + 1 < sent; ++k)
        EXPECT_EQ(IntervalAfterTick(batched, tick + static_cast<std::size_t>(k)), 0);
      tick += static_cast<std::size_t>(sent);
      const bool runEnded = static_cast<std::int64_t>(tick) == batched.run.Ticks() &&
                            batched.run.State() == RunState::Stopped;
      if (sent < SendBatch::kMostTicks && !runEnded) {
        EXPECT_NE(IntervalAfterTick(batched, tick - 1), 0) << "batch ending at tick " << tick;
      }
      batches += sent > 1 ? 1 : 0;
    }
    EXPECT_GT(batches, 0u);
  }
}

TEST(SendBatch, ATickThatWouldFailBeforeItsSendEndsTheBatchBeforeItAndFailsAsAlways) {
  using D = Distribution;
  const Drawn cases[] = {
      // A size below 0 fails the payload; an interval below 0 fails at the timer.
      {"sizes Uniform -5 to 50", D::Constant, "", "", D::Uniform, "-5", "50"},
      {"intervals Uniform -1 to 0", D::Uniform, "-1", "0", D::Uniform, "1", "50"},
      // Too large for the fake's datagrams: the tick asks the sender, which refuses it.
      {"sizes up to 70000", D::Constant, "", "", D::Uniform, "65000", "70000"},
  };
  for (const Drawn& c : cases) {
    SCOPED_TRACE(c.name);
    SideBySide both(c);
    const Rig& batched = both.batched;
    EXPECT_GT(batched.run.FailedTicks(), 0);
    EXPECT_EQ(static_cast<std::int64_t>(batched.Datagrams().size()),
              batched.run.Ticks() - batched.run.FailedTicks());
    EXPECT_NE(std::find_if(batched.sender.sends.begin(), batched.sender.sends.end(),
                           [](std::int32_t sent) { return sent > 1; }),
              batched.sender.sends.end());
  }
}

TEST(SendBatch, WhatABatchOfDrawnSizesDidNotSendGoesSinglyAndTheFirstFailingTickFailsOnce) {
  const Drawn sizes{"sizes Uniform 1 to 50",
                    Distribution::Constant,
                    "",
                    "",
                    Distribution::Uniform,
                    "1",
                    "50",
                    "200"};
  Rig batched(true);
  Rig single(false);
  batched.sender.eachTakesAtMost = 10;
  batched.sender.failFrom = 3;  // of the single sends, which follow the ten
  batched.sender.failWith = errc::NoBufferSpace;
  for (Rig* rig : {&batched, &single}) {
    sizes.CommitTo(rig->run);
    rig->run.Start();
  }
  batched.Fire(3);  // the batch's ten, then two single ticks
  single.Fire(12);
  ASSERT_EQ(batched.run.Ticks(), 12);
  single.sender.failWith = errc::NoBufferSpace;
  batched.Fire(3);
  single.Fire(3);

  EXPECT_EQ(batched.sender.asked, (std::vector<std::int32_t>{64}));
  EXPECT_EQ(batched.sender.sends, (std::vector<std::int32_t>{10, 1, 1}));
  EXPECT_EQ(batched.run.FailedTicks(), 3);
  ASSERT_EQ(batched.display.messages.size(), 1u);
  EXPECT_EQ(batched.display.messages.front().rfind(TrapMessage(errc::NoBufferSpace), 0), 0u);
  ExpectSameRun(batched, single);

  // The 54 ticks the batch did not send go singly; the tick after them tries a batch again.
  batched.sender.failWith = 0;
  single.sender.failWith = 0;
  batched.FireTicks(64);
  single.FireTicks(64);
  EXPECT_EQ(batched.sender.asked.size(), 1u);
  batched.Fire(1);
  EXPECT_EQ(batched.sender.asked, (std::vector<std::int32_t>{64, 64}));
  single.FireTicks(batched.run.Ticks());
  EXPECT_EQ(batched.sender.sends.back(), 10);  // the next batch went out as far as it could
  ExpectSameRun(batched, single);
}

TEST(SendBatch, AnEditCommittedMidRunAppliesFromTheNextBatch) {
  const Drawn sizes{"sizes Uniform 1 to 50",
                    Distribution::Constant,
                    "",
                    "",
                    Distribution::Uniform,
                    "1",
                    "50",
                    "-1"};
  Rig batched(true);
  Rig single(false);
  for (Rig* rig : {&batched, &single}) {
    sizes.CommitTo(rig->run);
    rig->run.Start();
  }
  batched.Fire(1);
  single.FireTicks(batched.run.Ticks());
  ASSERT_EQ(batched.run.Ticks(), 64);
  for (Rig* rig : {&batched, &single})
    rig->run.Commit(Box::UniPto, "10");
  batched.Fire(2);
  single.FireTicks(batched.run.Ticks());
  ExpectSameRun(batched, single);
  EXPECT_EQ(batched.sender.sends, (std::vector<std::int32_t>{64, 64, 64}));
  const std::vector<std::string>& sent = batched.Datagrams();
  EXPECT_TRUE(std::any_of(sent.begin(), sent.begin() + 64,
                          [](const std::string& d) { return d.size() > 10; }));
  EXPECT_TRUE(std::all_of(sent.begin() + 64, sent.end(),
                          [](const std::string& d) { return d.size() <= 10; }));
}

// A link that is full now and then: the first place of a send it does not take, or none.
struct FullLinkAt {
  const char* name;
  std::int32_t (*takes)(std::int32_t count);
  bool everyCall;  // every send the system gets; otherwise only its third
};

constexpr FullLinkAt kPlaces[] = {
    {"first", [](std::int32_t) { return 0; }, false},
    {"middle", [](std::int32_t count) { return count / 2; }, false},
    {"last", [](std::int32_t count) { return count - 1; }, false},
    {"first, every call", [](std::int32_t) { return 0; }, true},
    {"middle, every call", [](std::int32_t count) { return count / 2; }, true},
    {"last, every call", [](std::int32_t count) { return count - 1; }, true},
};

// The link as the fake's system meets it: full at the place, with code; a call right after one
// that found it full finds it drained, as once the socket says it can take more.
fakes::Sender::Link LinkFullAt(const FullLinkAt& place, int code) {
  auto foundFull = std::make_shared<bool>(false);
  return [place, code, foundFull](int call, std::int32_t count) {
    if (std::exchange(*foundFull, false) || !(place.everyCall || call == 2))
      return SendTry{count, 0};
    const std::int32_t taken = place.takes(count);
    *foundFull = taken < count;
    return SendTry{taken, code};
  };
}

TEST(SendBatch, AFullLinkAtAnyPlaceOfASendHoldsTheRunWhichSendsWhatSingleTicksSend) {
  using D = Distribution;
  const Drawn kinds[] = {
      {"equal datagrams, offloaded", D::Constant, "", "", D::Constant, "", "", "1000"},
      {"drawn sizes, sendmmsg", D::Constant, "", "", D::Uniform, "1", "50", "1000"},
      {"drawn intervals 0 or 1 ms", D::Uniform, "0", "1", D::Uniform, "1", "50", "300"},
  };
  for (const Drawn& kind : kinds) {
    for (const FullLinkAt& place : kPlaces) {
      for (const FullLink full : {FullLink::Buffer, FullLink::Queue}) {
        const int code = FullLinkCode(full);
        SCOPED_TRACE(std::string(kind.name) + ", full at the " + place.name +
                     (full == FullLink::Buffer ? ", send buffer" : ", local queue"));
        Rig batched(true);
        Rig single(false);
        batched.sender.link = LinkFullAt(place, code);
        for (Rig* rig : {&batched, &single}) {
          kind.CommitTo(rig->run);
          rig->run.Commit(Box::Pconst, "8");
          rig->run.Start();
        }
        const int holds = batched.FireThroughLink(100'000);
        single.FireTicks(batched.run.Ticks());
        EXPECT_GT(holds, 0) << "the link was never full";
        EXPECT_EQ(batched.run.State(), RunState::Stopped);
        EXPECT_EQ(batched.run.FailedTicks(), 0);
        EXPECT_TRUE(batched.display.messages.empty());
        EXPECT_FALSE(batched.sender.LinkFull());
        EXPECT_EQ(batched.Datagrams().size(), static_cast<std::size_t>(std::stoi(kind.total)));
        ExpectSameRun(batched, single);
      }
    }
  }
}

TEST(SendBatch, SingleTicksOnAFullLinkWaitAndSendWhatTheyAlwaysSend) {
  for (const FullLinkAt& place : kPlaces) {
    SCOPED_TRACE(place.name);
    Rig single(false);
    // The batching sender's single way only: interval 1 ms.
    Rig batched(true);
    batched.sender.link = LinkFullAt(place, FullLinkCode(FullLink::Buffer));
    for (Rig* rig : {&batched, &single}) {
      rig->run.Commit(Box::ISconst, "1");
      rig->run.Commit(Box::TotalPackets, "50");
      rig->run.Start();
    }
    EXPECT_GT(batched.FireThroughLink(1000), 0);
    single.FireTicks(batched.run.Ticks());
    EXPECT_EQ(batched.sender.asked.size(), 0u) << "no batch at 1 ms";
    EXPECT_EQ(batched.run.FailedTicks(), 0);
    ExpectSameRun(batched, single);
  }
}

TEST(SendBatch, WhatWaitsForTheLinkIsWhatWasDrawnEndDropsItAndAFiniteRunLeavesItToGo) {
  using D = Distribution;
  const Drawn equal{"equal", D::Constant, "", "", D::Constant, "", "", "64"};
  const auto fullOnce = [](int call, std::int32_t count) {
    return call == 0 ? SendTry{0, FullLinkCode(FullLink::Buffer)} : SendTry{count, 0};
  };
  {
    SCOPED_TRACE("a finite run ends by itself: its last batch still goes");
    Rig rig(true);
    rig.sender.link = fullOnce;
    equal.CommitTo(rig.run);
    rig.run.Commit(Box::Pconst, "8");
    rig.run.Start();
    rig.run.Tick();
    EXPECT_EQ(rig.run.State(), RunState::Stopped);
    EXPECT_EQ(rig.sender.held.Count(), 64);
    // A committed edit changes what is drawn next, not what waits.
    rig.run.Commit(Box::Pconst, "9");
    EXPECT_TRUE(rig.sender.Free());
    EXPECT_EQ(rig.sender.linkFailures, 0);
    ASSERT_EQ(rig.Datagrams().size(), 64u);
    EXPECT_EQ(rig.Datagrams().back(), std::string(8, 'F'));
  }
  {
    SCOPED_TRACE("End drops what waits; Start sends anew");
    Rig rig(true);
    rig.sender.link = fullOnce;
    equal.CommitTo(rig.run);
    rig.run.Commit(Box::TotalPackets, "-1");
    rig.run.Commit(Box::Pconst, "8");
    rig.run.Start();
    rig.run.Tick();
    rig.run.Tick();
    EXPECT_TRUE(rig.timer.held) << "the second firing waits for the link";
    EXPECT_EQ(rig.run.Ticks(), 64);
    EXPECT_EQ(rig.run.State(), RunState::Running);
    rig.run.End();
    EXPECT_FALSE(rig.sender.LinkFull());
    EXPECT_TRUE(rig.Datagrams().empty());
    rig.run.LinkChanged();
    EXPECT_FALSE(rig.timer.enabled);
    rig.run.Start();
    rig.run.Tick();
    EXPECT_EQ(rig.Datagrams().size(), 64u);
  }
  {
    SCOPED_TRACE("Pause while held: the link frees, the run stays paused until Resume");
    Rig rig(true);
    rig.sender.link = fullOnce;
    equal.CommitTo(rig.run);
    rig.run.Commit(Box::TotalPackets, "-1");
    rig.run.Commit(Box::Pconst, "8");
    rig.run.Start();
    rig.run.Tick();
    rig.run.Tick();
    rig.run.Pause();
    EXPECT_TRUE(rig.sender.Free());
    EXPECT_EQ(rig.sender.linkFailures, 0);
    rig.run.LinkChanged();
    EXPECT_FALSE(rig.timer.enabled);
    EXPECT_EQ(rig.run.State(), RunState::Paused);
    EXPECT_EQ(rig.Datagrams().size(), 64u) << "Pause drops nothing";
    rig.run.Resume();
    rig.run.Tick();
    EXPECT_EQ(rig.run.Ticks(), 65) << "after a full link a batch carries one tick again";
  }
}

// Batches no larger than what the link takes between two tries, so that the ticks they carry are
// spread over time as the datagrams leave and the average between sends reads the link's pace.
TEST(SendBatch, AfterAFullLinkBatchesStartFromOneTickAndDoubleWhileTheLinkTakesThemWhole) {
  using D = Distribution;
  const Drawn equal{"equal", D::Constant, "", "", D::Constant, "", "", "64"};
  Rig rig(true);
  // Full at the first send and at the batch of 16 (the release of what waited is a call too); the
  // link frees before each next firing.
  rig.sender.link = [](int call, std::int32_t count) {
    return call == 0 || call == 6 ? SendTry{0, FullLinkCode(FullLink::Buffer)} : SendTry{count, 0};
  };
  equal.CommitTo(rig.run);
  rig.run.Commit(Box::TotalPackets, "-1");
  rig.run.Commit(Box::Pconst, "8");
  rig.run.Start();
  std::vector<std::int64_t> ticks;
  for (int firing = 0; firing < 12; ++firing) {
    const std::int64_t before = rig.run.Ticks();
    rig.run.Tick();
    ticks.push_back(rig.run.Ticks() - before);
    rig.sender.Free();
    rig.run.LinkChanged();
  }
  // A single tick is not a batch: after one, the next batch carries two.
  EXPECT_EQ(ticks, (std::vector<std::int64_t>{64, 1, 2, 4, 8, 16, 1, 2, 4, 8, 16, 32}));
  EXPECT_EQ(rig.run.FailedTicks(), 0);
  EXPECT_EQ(rig.Datagrams().size(), 64u + 1 + 2 + 4 + 8 + 16 + 1 + 2 + 4 + 8 + 16 + 32);
}

}  // namespace
}  // namespace tolvex
