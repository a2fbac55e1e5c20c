// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>
#include <cstdint>
#include <span>

#include "app/window_design.h"

class QWidget;

namespace tolvex::layout {

// The window's design is in twips; the window is drawn at 15 twips per device-independent pixel.
inline constexpr int TwipsPerPixel = 15;
[[nodiscard]] int TwipsToPixels(int twips);

// A spin button's link to its box and its range.
struct SpinLink {
  SpinButton* Widgets::*spin;
  QLineEdit* Widgets::*box;
  std::int32_t value, minimum, maximum, step;
};

// A label whose access key moves the focus to a box.
struct LabelBuddy {
  QLabel* Widgets::*label;
  QLineEdit* Widgets::*box;
};

[[nodiscard]] std::span<const Control> Controls();
[[nodiscard]] std::span<const SpinLink> SpinLinks();
[[nodiscard]] std::span<const LabelBuddy> LabelBuddies();

// The window's client area, in twips.
inline constexpr int ClientWidth = 7860;
inline constexpr int ClientHeight = 8835;

// The control kept in slot, or nullptr for a control nothing refers to.
[[nodiscard]] QWidget* WidgetIn(const Widgets& widgets, const Slot& slot);

// Where a control of the table goes, in pixels of its container. A line is one pixel high.
[[nodiscard]] QRect PixelRect(const Control& control);

// Sets the window's font and creates every control of the table as a child of window (option
// buttons inside their frames), with its name, caption, place, flags, accessible texts, spin links,
// label buddies and the tab order. Returns the controls the program works with.
[[nodiscard]] Widgets CreateControls(QWidget& window);

}  // namespace tolvex::layout
