// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window_layout.h"

#include <QFont>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "app/accessible_texts.h"
#include "app/colors.h"
#include "app/float_progress_bar.h"
#include "app/option_button.h"
#include "app/spin_button.h"
#include "app/status_lamp.h"

namespace tolvex::layout {
namespace {

// The most characters a box holds: enough for the largest datagram, and a pasted megabyte costs
// nothing.
constexpr int kLongestBoxText = 65535;

// The window is a fixed design: every control has the place and size the design gives it, in twips,
// and the window cannot be resized. So there are no Qt layouts here, only this table.
using K = Kind;
using W = Widgets;
// One row per control, as the design's tables have them; the formatter would break each into ten.
// clang-format off
constexpr std::array kControls = std::to_array<Control>({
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

// UpDown3 and UpDown4 step their boxes too: arrows that change nothing would be dead controls.
constexpr std::array kSpinLinks = std::to_array<SpinLink>({
    {&W::UpDown1, &W::txtPconst, 8, 0, 1000, 2},
    {&W::UpDown2, &W::txtISconst, 100, 0, 1000, 1},
    {&W::UpDown3, &W::txtPexp, 0, 0, 1000, 1},
    {&W::UpDown4, &W::txtISexp, 0, 0, 1000, 1},
});

// Each label's access key goes to the box it labels.
constexpr std::array kLabelBuddies = std::to_array<LabelBuddy>({
    {&W::Label1, &W::txtRemoteHost},
    {&W::Label2, &W::txtRemotePort},
});

// The design's places and sizes were drawn for MS Sans Serif: 8 pt for the window, 9.75 pt for the
// section headings. Where it is missing, a face with the same character widths (Arial's, which
// Helvetica's clones share) keeps every caption within the place the design gives it; the wider
// default faces of other systems would cut captions off or run them into the next box.
const QStringList& DesignMetricFamilies() {
  static const QStringList families{
      QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
      QStringLiteral("Arial"),         QStringLiteral("Liberation Sans"),
      QStringLiteral("Arimo"),         QStringLiteral("Nimbus Sans"),
      QStringLiteral("Nimbus Sans L"), QStringLiteral("Helvetica"),
  };
  return families;
}

QString DesignFamily() {
  for (const QString& family : DesignMetricFamilies()) {
    if (QFontDatabase::hasFamily(family))
      return family;
  }
  return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

QFont DesignFont(qreal pointSize) {
  QFont font(DesignFamily());
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(pointSize);
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  font.setUnderline(false);
  font.setStrikeOut(false);
  return font;
}

void PaintBackground(QWidget& widget, QPalette::ColorRole role, std::uint32_t bgr) {
  QPalette palette = widget.palette();
  palette.setColor(role, ColorFromBgr(bgr));
  widget.setPalette(palette);
}

QWidget* CreateControl(const Control& control, QWidget& window, const Widgets& widgets) {
  const QString caption = QString::fromUtf8(control.caption);
  QWidget* parent = &window;
  if (control.frame != nullptr) {
    parent = widgets.*control.frame;
    // Frames come before their option buttons in the table.
    if (parent == nullptr)
      qFatal("%s: its frame is created after it", control.name);
  }

  QWidget* widget = nullptr;
  switch (control.kind) {
    case Kind::Label: {
      auto* label = new QLabel(caption, parent);
      if ((control.flags & HeadingFont) != 0)
        label->setFont(DesignFont(9.75));
      if ((control.flags & LightGrey) != 0) {
        label->setAutoFillBackground(true);
        PaintBackground(*label, QPalette::Window, bgr::LightGrey);
      }
      widget = label;
      break;
    }
    case Kind::TextBox: {
      auto* box = new QLineEdit(caption, parent);
      // Any text is accepted; the settings are converted, and refused, where they are used.
      box->setMaxLength((control.flags & OneChar) != 0 ? 1 : kLongestBoxText);
      if ((control.flags & RightAlign) != 0)
        box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      if ((control.flags & LightGrey) != 0) {
        PaintBackground(*box, QPalette::Base, bgr::LightGrey);
        // The style's greyed text would vanish on the grey: grey text as Windows draws it.
        QPalette palette = box->palette();
        palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
        box->setPalette(palette);
      }
      // Show a long text from its start, not its end.
      box->setCursorPosition(0);
      box->setFocusPolicy(Qt::StrongFocus);
      widget = box;
      break;
    }
    case Kind::Button: {
      auto* button = new QPushButton(caption, parent);
      button->setAutoDefault(false);
      button->setFocusPolicy(Qt::StrongFocus);
      // Styles that draw buttons natively may ignore this colour.
      if ((control.flags & LightGrey) != 0) {
        PaintBackground(*button, QPalette::Button, bgr::LightGrey);
      }
      widget = button;
      break;
    }
    case Kind::OptionButton: {
      auto* option = new OptionButton(caption, parent);
      option->setFocusPolicy(Qt::StrongFocus);
      option->setChecked((control.flags & Selected) != 0);
      widget = option;
      break;
    }
    case Kind::Frame:
      widget = new QGroupBox(caption, parent);
      widget->setFocusPolicy(Qt::NoFocus);
      break;
    case Kind::Line: {
      auto* line = new QFrame(parent);
      line->setFrameStyle(QFrame::HLine | QFrame::Plain);
      line->setLineWidth(1);
      widget = line;
      break;
    }
    case Kind::SpinButton:
      widget = new SpinButton(parent);
      break;
    case Kind::ProgressBar:
      widget = new FloatProgressBar(parent);
      widget->setFocusPolicy(Qt::NoFocus);
      break;
    case Kind::Lamp:
      widget = new StatusLamp(parent);
      break;
  }

  widget->setObjectName(QString::fromUtf8(control.name));
  widget->setGeometry(PixelRect(control));
  if ((control.flags & AutoSize) != 0)
    widget->adjustSize();
  if ((control.flags & Disabled) != 0)
    widget->setEnabled(false);
  if ((control.flags & Hidden) != 0)
    widget->setVisible(false);
  return widget;
}

// Keeps widget in its slot. The slot's type and the control's kind are both in the table; should
// they ever disagree, stop at once rather than leave a member null.
void Keep(const Control& control, QWidget* widget, Widgets& widgets) {
  std::visit(
      [&](auto member) {
        if constexpr (!std::is_same_v<decltype(member), std::monostate>) {
          using Pointer = std::remove_reference_t<decltype(widgets.*member)>;
          auto* typed = qobject_cast<Pointer>(widget);
          if (typed == nullptr)
            qFatal("%s: its slot does not fit its kind", control.name);
          widgets.*member = typed;
        }
      },
      control.slot);
}

}  // namespace

QWidget* WidgetIn(const Widgets& widgets, const Slot& slot) {
  return std::visit(
      [&](auto member) -> QWidget* {
        if constexpr (std::is_same_v<decltype(member), std::monostate>)
          return nullptr;
        else
          return widgets.*member;
      },
      slot);
}

int TwipsToPixels(int twips) {
  return static_cast<int>(std::lround(static_cast<double>(twips) / TwipsPerPixel));
}

std::span<const Control> Controls() {
  return kControls;
}
std::span<const SpinLink> SpinLinks() {
  return kSpinLinks;
}
std::span<const LabelBuddy> LabelBuddies() {
  return kLabelBuddies;
}

QRect PixelRect(const Control& control) {
  if (control.kind == Kind::Line) {
    return QRect(TwipsToPixels(control.left), TwipsToPixels(control.top),
                 TwipsToPixels(control.left + control.width) - TwipsToPixels(control.left), 1);
  }
  return QRect(TwipsToPixels(control.left), TwipsToPixels(control.top),
               TwipsToPixels(control.width), TwipsToPixels(control.height));
}

Widgets CreateControls(QWidget& window) {
  window.setFont(DesignFont(8.0));
  Widgets widgets;
  std::vector<std::pair<int, QWidget*>> tabStops;
  for (const Control& control : kControls) {
    QWidget* widget = CreateControl(control, window, widgets);
    Keep(control, widget, widgets);
    if (control.tabIndex >= 0 && widget->focusPolicy() != Qt::NoFocus) {
      tabStops.emplace_back(control.tabIndex, widget);
    }
  }

  // Before the spin links: the arrows take their names from their boxes.
  SetAccessibleTexts(widgets);

  for (const SpinLink& link : kSpinLinks) {
    SpinButton* spin = widgets.*link.spin;
    spin->SetRange(link.minimum, link.maximum);
    spin->SetStep(link.step);
    spin->SetValue(link.value);
    spin->SetBuddy(widgets.*link.box);
  }

  for (const LabelBuddy& buddy : kLabelBuddies) {
    (widgets.*buddy.label)->setBuddy(widgets.*buddy.box);
  }

  std::sort(tabStops.begin(), tabStops.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 1; i < tabStops.size(); ++i) {
    QWidget::setTabOrder(tabStops[i - 1].second, tabStops[i].second);
  }
  return widgets;
}

}  // namespace tolvex::layout
