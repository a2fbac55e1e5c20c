// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>
#include <cstdint>
#include <span>
#include <variant>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace tolvex {
class FloatProgressBar;
class SpinButton;
class StatusLamp;
}  // namespace tolvex

namespace tolvex::layout {

// The controls the program works with, typed, as CreateControls made them. The window owns them;
// labels and lines that nothing refers to are left out.
struct Widgets {
  // Remote address and run totals.
  QLabel* Label1 = nullptr;
  QLineEdit* txtRemoteHost = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* txtRemotePort = nullptr;
  QLineEdit* txtRndSeed = nullptr;
  QLineEdit* txtPacketFill = nullptr;
  QLineEdit* txtTotalPackets = nullptr;
  // One-time transmission.
  QLineEdit* txtData = nullptr;
  QPushButton* btnSend = nullptr;
  // Distributions.
  QLineEdit* txtPconst = nullptr;
  SpinButton* UpDown1 = nullptr;
  QLineEdit* txtISconst = nullptr;
  SpinButton* UpDown2 = nullptr;
  QLineEdit* txtUniPfrom = nullptr;
  QLineEdit* txtUniPto = nullptr;
  QLineEdit* txtUniTfrom = nullptr;
  QLineEdit* txtUniTto = nullptr;
  QLineEdit* txtPexp = nullptr;
  SpinButton* UpDown3 = nullptr;
  QLineEdit* txtExpPConst = nullptr;
  QLineEdit* txtISexp = nullptr;
  SpinButton* UpDown4 = nullptr;
  QLineEdit* txtExpTconst = nullptr;
  // Diagnostics and local port.
  QLineEdit* txtSeed = nullptr;
  QPushButton* btnGenerateNumbers = nullptr;
  QLineEdit* txtRandOut = nullptr;
  QPushButton* btnGetTime = nullptr;
  QLineEdit* txtNow = nullptr;
  QLineEdit* txtLocalPort = nullptr;
  // Choice of distributions and run controls.
  QGroupBox* frmIS = nullptr;
  QRadioButton* OptISconst = nullptr;
  QRadioButton* optISuni = nullptr;
  QRadioButton* optISexpcon = nullptr;
  QGroupBox* frmP = nullptr;
  QRadioButton* optPconst = nullptr;
  QRadioButton* optPuni = nullptr;
  QRadioButton* optPexpcon = nullptr;
  QPushButton* btnStartTx = nullptr;
  FloatProgressBar* ProgressBar1 = nullptr;
  StatusLamp* lblConst = nullptr;
  QPushButton* btnEndTx = nullptr;
  QPushButton* btnPause = nullptr;
  QPushButton* btnResume = nullptr;
  // Measured average.
  QLineEdit* txtNumSamples = nullptr;
  QLineEdit* txtTimeOut = nullptr;
};

// Where a control of the table is kept in Widgets, typed as its kind makes it; empty for controls
// nothing refers to.
using Slot =
    std::variant<std::monostate, QLabel * Widgets::*, QLineEdit * Widgets::*,
                 QPushButton * Widgets::*, QRadioButton * Widgets::*, QGroupBox * Widgets::*,
                 SpinButton * Widgets::*, FloatProgressBar * Widgets::*, StatusLamp * Widgets::*>;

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
  const char* name;  // the object name, which tests and accessibility tools see
  Slot slot;
  Kind kind;
  const char* caption;  // UTF-8
  // Twips, relative to the container. A line runs from (left, top) to (left + width, top).
  int left, top, width, height;
  int tabIndex;                          // -1: not in the tab order
  QGroupBox* Widgets::*frame = nullptr;  // the frame an option button belongs to
  unsigned flags = 0;
};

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
