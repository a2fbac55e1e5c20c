// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The preview's draws computed from their definitions, without the standard library's engine or
// seed sequence that the program uses: the Mersenne Twister MT19937 (Matsumoto and Nishimura), the
// seed sequence's generate algorithm as the C++ standard defines it ([rand.util.seedseq]), and the
// program's mapping of a seed to its two words and of a word to a draw.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace tolvex::fuzz {

class MtReference {
 public:
  // The state RandomSeed(seed) gives: the seed's IEEE-754 bits, low word first, -0.0 as 0.0.
  explicit MtReference(double seed) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(seed == 0.0 ? 0.0 : seed);
    const std::uint32_t words[2] = {static_cast<std::uint32_t>(bits),
                                    static_cast<std::uint32_t>(bits >> 32)};
    Generate(words, 2);
    index_ = kN;
  }

  // A draw: the word's top 24 bits scaled by 2^-24.
  float Next() { return static_cast<float>(Word() >> 8) * 0x1p-24f; }

 private:
  static constexpr std::size_t kN = 624;
  static constexpr std::size_t kM = 397;

  // The seed sequence's generate over the whole state, as the standard spells it out.
  void Generate(const std::uint32_t* v, std::size_t s) {
    state_.fill(0x8b8b8b8bu);
    constexpr std::size_t n = kN;
    constexpr std::size_t t = 11;  // n >= 623
    constexpr std::size_t p = (n - t) / 2;
    constexpr std::size_t q = p + t;
    const std::size_t m = s + 1 > n ? s + 1 : n;
    auto mix = [](std::uint32_t x) { return x ^ (x >> 27); };
    for (std::size_t k = 0; k < m; ++k) {
      const std::uint32_t r1 =
          1664525u * mix(state_[k % n] ^ state_[(k + p) % n] ^ state_[(k + n - 1) % n]);
      std::uint32_t r2 = r1;
      if (k == 0)
        r2 += static_cast<std::uint32_t>(s);
      else if (k <= s)
        r2 += static_cast<std::uint32_t>(k % n) + v[k - 1];
      else
        r2 += static_cast<std::uint32_t>(k % n);
      state_[(k + p) % n] += r1;
      state_[(k + q) % n] += r2;
      state_[k % n] = r2;
    }
    for (std::size_t k = m; k < m + n; ++k) {
      const std::uint32_t r3 =
          1566083941u * mix(state_[k % n] + state_[(k + p) % n] + state_[(k + n - 1) % n]);
      const std::uint32_t r4 = r3 - static_cast<std::uint32_t>(k % n);
      state_[(k + p) % n] ^= r3;
      state_[(k + q) % n] ^= r4;
      state_[k % n] = r4;
    }
    // A state of all zeros (but the top bit of the first word) would give only zeros.
    bool zero = (state_[0] & 0x80000000u) == 0;
    for (std::size_t i = 1; zero && i < n; ++i)
      zero = state_[i] == 0;
    if (zero)
      state_[0] = 0x80000000u;
  }

  std::uint32_t Word() {
    if (index_ >= kN) {
      for (std::size_t i = 0; i < kN; ++i) {
        const std::uint32_t y = (state_[i] & 0x80000000u) | (state_[(i + 1) % kN] & 0x7fffffffu);
        state_[i] = state_[(i + kM) % kN] ^ (y >> 1) ^ ((y & 1u) != 0 ? 0x9908b0dfu : 0u);
      }
      index_ = 0;
    }
    std::uint32_t y = state_[index_++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
  }

  std::array<std::uint32_t, kN> state_{};
  std::size_t index_ = kN;
};

}  // namespace tolvex::fuzz
