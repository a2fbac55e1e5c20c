// SPDX-License-Identifier: GPL-3.0-or-later
// Prints where the window puts each control, in pixels of its client area, from the table that
// builds the window: "client WIDTH HEIGHT", then one "NAME LEFT TOP WIDTH HEIGHT" a control.
// Scripts that click the real window (scripts/windows/wine.sh) read their places here, so they
// click where the program itself draws.
#include <QPoint>
#include <QRect>
#include <cstdio>
#include <variant>

#include "app/window_layout.h"

namespace {

using tolvex::layout::Control;
using tolvex::layout::Widgets;

// An option button's place is relative to its frame: where the frame is.
QPoint FrameOffset(const Control& control) {
  if (control.frame == nullptr)
    return {};
  for (const Control& row : tolvex::layout::Controls()) {
    const auto* frame = std::get_if<QGroupBox * Widgets::*>(&row.slot);
    if (frame != nullptr && *frame == control.frame)
      return tolvex::layout::PixelRect(row).topLeft();
  }
  return {};
}

}  // namespace

int main() {
  using namespace tolvex::layout;
  std::printf("client %d %d\n", TwipsToPixels(ClientWidth), TwipsToPixels(ClientHeight));
  for (const Control& control : Controls()) {
    const QRect place = PixelRect(control).translated(FrameOffset(control));
    std::printf("%s %d %d %d %d\n", control.name, place.left(), place.top(), place.width(),
                place.height());
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
