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

using W = Widgets;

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
