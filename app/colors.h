// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <cstdint>

namespace tolvex {

// Colours are kept as 0x00BBGGRR values, the form the run controls and the lamp are written in.
namespace bgr {
inline constexpr std::uint32_t LightGrey = 0xC0C0C0;
inline constexpr std::uint32_t DarkRed = 0x000080;
inline constexpr std::uint32_t Green = 0x00FF00;
// The lamp while a run's ticks fail, and while it waits for the remote host's address.
inline constexpr std::uint32_t Amber = 0x00B0FF;
inline constexpr std::uint32_t Yellow = 0x00FFFF;
}  // namespace bgr

[[nodiscard]] inline QColor ColorFromBgr(std::uint32_t bgr) {
  return QColor(static_cast<int>(bgr & 0xFFu), static_cast<int>((bgr >> 8) & 0xFFu),
                static_cast<int>((bgr >> 16) & 0xFFu));
}

}  // namespace tolvex
