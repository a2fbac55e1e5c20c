// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The window's design as data: every control with its kind, caption or start text, place, size,
// tab index and settings. Plain C++ without Qt, so tests of the engine start from the same texts
// the window does.

#include <array>
#include <variant>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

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

// The window is a fixed design: every control has the place and size the design gives it, in twips,
// and the window cannot be resized. So there are no Qt layouts here, only this table.
// One row per control, as the design's tables have them; the formatter would break each into ten.
namespace rows {
using K = Kind;
using W = Widgets;
// clang-format off
inline constexpr std::array kControls = std::to_array<Control>({
    // Remote address and run totals.
    {"Label1", &W::Label1, K::Label, "Remote &IP Address:", 0, 96, 1452, 204, 5},
    {"txtRemoteHost", &W::txtRemoteHost, K::TextBox, "127.0.0.1", 1560, 0, 1335, 285, 3, nullptr, RightAlign},
    {"Label2", &W::Label2, K::Label, "Remote &Port:", 480, 384, 972, 204, 4},
    {"txtRemotePort", &W::txtRemotePort, K::TextBox, "30", 1560, 360, 1335, 285, 2, nullptr, RightAlign},
    {"Label16", {}, K::Label, "Random Number Seed:", 0, 864, 1704, 192, 36, nullptr, AutoSize},
    {"txtRndSeed", &W::txtRndSeed, K::TextBox, "25", 1800, 810, 1095, 285, 37, nullptr, RightAlign},
    {"Label4", {}, K::Label, "Packet Data:", 3072, 96, 924, 192, 8, nullptr, AutoSize},
    {"txtPacketFill", &W::txtPacketFill, K::TextBox, "F", 4200, 0, 180, 285, 7, nullptr, RightAlign | OneChar},
    {"Label17", {}, K::Label, "Total Packets:", 3072, 384, 1032, 192, 45, nullptr, AutoSize},
    {"txtTotalPackets", &W::txtTotalPackets, K::TextBox, "100", 4200, 330, 975, 285, 46, nullptr, RightAlign},
    {"Label18", {}, K::Label, "( <0 for infinite)", 5184, 384, 996, 192, 48, nullptr, AutoSize},
    {"Line5", {}, K::Line, "", 0, 1440, 7776, 0, -1},
    // One-time transmission.
    {"Label11", {}, K::Label, "One-Time Transmission", 0, 1536, 2148, 240, 27, nullptr, HeadingFont | AutoSize},
    {"Label3", {}, K::Label, "Data to Send:", 2520, 1560, 1095, 255, 1},
    {"txtData", &W::txtData, K::TextBox, "This is a one-time test message...", 3720, 1560, 2775, 285, 0},
    {"btnSend", &W::btnSend, K::Button, "Sen&d", 6720, 1560, 972, 255, 6},
    {"Line1", {}, K::Line, "", 0, 1921, 7776, 0, -1},
    // Constant distribution.
    {"Label8", {}, K::Label, "Constant Distribution:", 0, 2016, 1944, 240, 23, nullptr, HeadingFont | AutoSize},
    {"Label5", {}, K::Label, "Packet Size (bytes):", 2304, 2136, 1416, 192, 9, nullptr, AutoSize},
    {"txtPconst", &W::txtPconst, K::TextBox, "8", 3912, 2064, 735, 285, 10},
    {"UpDown1", &W::UpDown1, K::SpinButton, "", 4632, 2064, 240, 252, 11},
    {"Label6", {}, K::Label, "Inter-Send Time (ms)", 2304, 2520, 1488, 192, 15, nullptr, AutoSize},
    {"txtISconst", &W::txtISconst, K::TextBox, "50", 3912, 2400, 735, 285, 14},
    {"UpDown2", &W::UpDown2, K::SpinButton, "", 4632, 2424, 240, 252, 16},
    {"Line2", {}, K::Line, "", 0, 2881, 7776, 0, -1},
    // Uniform distribution.
    {"Label10", {}, K::Label, "Uniform Distribution:", 0, 3000, 1935, 300, 26, nullptr, HeadingFont},
    {"Label12", {}, K::Label, "Packet Size (bytes) from ", 2352, 3168, 1812, 252, 28, nullptr, AutoSize},
    {"txtUniPfrom", &W::txtUniPfrom, K::TextBox, "1", 4392, 3120, 735, 285, 29},
    {"Label13", {}, K::Label, "to", 5352, 3168, 252, 252, 31},
    {"txtUniPto", &W::txtUniPto, K::TextBox, "50", 5712, 3120, 735, 285, 30},
    {"Label14", {}, K::Label, "Inter-Send Time (ms) from ", 2352, 3576, 1872, 192, 32, nullptr, AutoSize},
    {"txtUniTfrom", &W::txtUniTfrom, K::TextBox, "100", 4392, 3480, 735, 285, 33},
    {"Label15", {}, K::Label, "to", 5376, 3552, 252, 252, 35},
    {"txtUniTto", &W::txtUniTto, K::TextBox, "2000", 5712, 3480, 735, 285, 34},
    {"Line3", {}, K::Line, "", 0, 3961, 7776, 0, -1},
    // Exponential distribution.
    {"Label20", {}, K::Label, "Exponential Distribution", 0, 4080, 2085, 240, 51, nullptr, HeadingFont | AutoSize},
    {"Label21", {}, K::Label, "Packet Size Mean (bytes)", 2688, 4128, 1824, 192, 52, nullptr, AutoSize},
    {"txtPexp", &W::txtPexp, K::TextBox, "8", 4680, 4104, 735, 285, 54},
    {"UpDown3", &W::UpDown3, K::SpinButton, "", 5400, 4104, 240, 252, 55},
    {"Label23", {}, K::Label, "+ Constant:", 5856, 4128, 780, 192, 58, nullptr, AutoSize},
    {"txtExpPConst", &W::txtExpPConst, K::TextBox, "0", 6720, 4128, 876, 300, 60},
    {"Label22", {}, K::Label, "Inter-Send Time Mean (ms)", 2592, 4560, 1932, 192, 53, nullptr, AutoSize},
    {"txtISexp", &W::txtISexp, K::TextBox, "50", 4680, 4560, 735, 285, 56},
    {"UpDown4", &W::UpDown4, K::SpinButton, "", 5400, 4560, 240, 252, 57},
    {"Label24", {}, K::Label, "+ Constant:", 5856, 4608, 780, 192, 59, nullptr, AutoSize},
    {"txtExpTconst", &W::txtExpTconst, K::TextBox, "0", 6720, 4512, 876, 288, 61},
    {"Line7", {}, K::Line, "", 0, 4922, 7800, 0, -1},
    // Diagnostics and local port.
    {"Label9", {}, K::Label, "Misc. Diagnostics:", 96, 5040, 1656, 240, 25, nullptr, HeadingFont | AutoSize},
    {"Label7", {}, K::Label, "Random Number Seed:", 2496, 5136, 1716, 192, 17, nullptr, AutoSize},
    {"txtSeed", &W::txtSeed, K::TextBox, "25", 4416, 5040, 876, 300, 18},
    {"btnGenerateNumbers", &W::btnGenerateNumbers, K::Button, "Generate Numbers", 5760, 5040, 1836, 300, 19},
    {"txtRandOut", &W::txtRandOut, K::TextBox, "", 864, 5424, 6732, 288, 20},
    {"btnGetTime", &W::btnGetTime, K::Button, "Get Timing", 96, 5820, 1356, 300, 22},
    {"txtNow", &W::txtNow, K::TextBox, "", 1536, 5820, 1452, 300, 21},
    {"Label25", {}, K::Label, "Local Port:", 5760, 5856, 756, 192, 63, nullptr, LightGrey | AutoSize},
    {"txtLocalPort", &W::txtLocalPort, K::TextBox, "5000", 6624, 5760, 972, 300, 62, nullptr, Disabled | LightGrey},
    {"Line6", {}, K::Line, "", 96, 6242, 7800, 0, -1},
    // Choice of distributions and run controls.
    {"Label19", {}, K::Label, "Distribution:", 96, 6384, 828, 192, 38, nullptr, AutoSize},
    {"frmIS", &W::frmIS, K::Frame, "Inter-Send Time", 1056, 6264, 2028, 1452, 39},
    {"OptISconst", &W::OptISconst, K::OptionButton, "Constant", 240, 360, 1095, 195, 41, &W::frmIS, Selected},
    {"optISuni", &W::optISuni, K::OptionButton, "Uniform", 240, 600, 1215, 255, 42, &W::frmIS},
    {"optISexpcon", &W::optISexpcon, K::OptionButton, "Exponential (+Constant)", 240, 864, 1695, 444, 50, &W::frmIS},
    {"frmP", &W::frmP, K::Frame, "Packet Size", 3216, 6264, 1932, 1452, 40},
    {"optPconst", &W::optPconst, K::OptionButton, "Constant", 240, 360, 972, 255, 43, &W::frmP, Selected},
    {"optPuni", &W::optPuni, K::OptionButton, "Uniform", 240, 600, 972, 255, 44, &W::frmP},
    {"optPexpcon", &W::optPexpcon, K::OptionButton, "Exponential (+Constant)", 240, 864, 1575, 444, 49, &W::frmP},
    {"btnStartTx", &W::btnStartTx, K::Button, "Start Transmission", 5616, 6336, 1956, 375, 12, nullptr, LightGrey},
    {"ProgressBar1", &W::ProgressBar1, K::ProgressBar, "", 5568, 6816, 1572, 252, 47, nullptr, Hidden},
    {"lblConst", &W::lblConst, K::Lamp, " ", 7200, 6816, 252, 252, 24},
    {"btnEndTx", &W::btnEndTx, K::Button, "End Transmission", 5568, 7200, 1956, 375, 13},
    {"btnPause", &W::btnPause, K::Button, "Pause...", 6528, 7680, 972, 300, 64, nullptr, Hidden},
    {"btnResume", &W::btnResume, K::Button, "Resume...", 6528, 7680, 972, 300, 65, nullptr, Hidden},
    // Measured average.
    {"Label26", {}, K::Label, "Average sample over ", 0, 7872, 1596, 192, 67, nullptr, AutoSize},
    {"txtNumSamples", &W::txtNumSamples, K::TextBox, "10", 1728, 7776, 492, 300, 66},
    {"Label28", {}, K::Label, "Actual average Inter-Send Time (ms)", 0, 8160, 2616, 192, 69, nullptr, AutoSize},
    {"txtTimeOut", &W::txtTimeOut, K::TextBox, "0", 2784, 8064, 1644, 300, 68},
});
// clang-format on
}  // namespace rows
using rows::kControls;

}  // namespace tolvex::layout
