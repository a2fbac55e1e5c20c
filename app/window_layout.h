#pragma once

#include <QRect>
#include <cstdint>
#include <span>

class QWidget;

namespace tolvex::layout {

// The window's design is in twips; the window is drawn at 15 twips per device-independent pixel.
inline constexpr int TwipsPerPixel = 15;
[[nodiscard]] int TwipsToPixels(int twips);

enum class Kind {
  Label,
  TextBox,
  Button,
  OptionButton,
  Frame,
  Line,
  SpinButton,
  ProgressBar,
  Lamp
};

enum Flag : unsigned {
  AutoSize = 1u << 0,     // a label whose size follows its caption
  RightAlign = 1u << 1,   // a text box
  HeadingFont = 1u << 2,  // a section heading
  Hidden = 1u << 3,
  Disabled = 1u << 4,
  LightGrey = 1u << 5,  // background 0xC0C0C0
  Selected = 1u << 6,   // an option button selected at start
  OneChar = 1u << 7,    // a text box that holds at most one character
};

struct Control {
  const char* name;
  Kind kind;
  const char* caption;  // UTF-8
  // Twips, relative to the container. A line runs from (left, top) to (left + width, top).
  int left, top, width, height;
  int tabIndex;                 // -1: not in the tab order
  const char* frame = nullptr;  // the frame an option button belongs to
  unsigned flags = 0;
};

// A spin button's link to its box and its range.
struct SpinLink {
  const char* name;
  const char* box;
  std::int32_t value, minimum, maximum, step;
};

// A label whose access key moves the focus to a box.
struct LabelBuddy {
  const char* label;
  const char* box;
};

[[nodiscard]] std::span<const Control> Controls();
[[nodiscard]] std::span<const SpinLink> SpinLinks();
[[nodiscard]] std::span<const LabelBuddy> LabelBuddies();

// The window's client area, in twips.
inline constexpr int ClientWidth = 7860;
inline constexpr int ClientHeight = 8835;

// Where a control of the table goes, in pixels of its container. A line is one pixel high.
[[nodiscard]] QRect PixelRect(const Control& control);

// Sets the window's font and creates every control of the table as a child of window (option
// buttons inside their frames), with its name, caption, place, flags, spin links, label buddies and
// the tab order.
void CreateControls(QWidget& window);

}  // namespace tolvex::layout
