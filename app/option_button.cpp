// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/option_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace tolvex {

OptionButton::OptionButton(const QString& caption, QWidget* parent)
    : QRadioButton(caption, parent) {}

void OptionButton::paintEvent(QPaintEvent* /*event*/) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  const QString caption = option.text;
  // The style draws the indicator (and the focus frame); the caption is drawn here, wrapped.
  option.text.clear();
  painter.drawControl(QStyle::CE_RadioButton, option);
  // The text goes back into the option before asking the style for the contents rectangle, so that
  // rectangle is measured for the caption rather than for the emptied text used in drawing.
  option.text = caption;
  QRect textRect = style()->subElementRect(QStyle::SE_RadioButtonContents, &option, this);
  // Stretching to the button's right edge and full height gives word wrap all the remaining width,
  // and lets a two-line caption sit centred vertically.
  textRect.setRight(rect().right());
  textRect.setTop(rect().top());
  textRect.setBottom(rect().bottom());
  painter.drawItemText(textRect,
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap | Qt::TextShowMnemonic,
                       palette(), isEnabled(), caption, QPalette::WindowText);
}

// Any point in the button's rectangle counts, including the wrapped caption's second line.
bool OptionButton::hitButton(const QPoint& pos) const {
  return rect().contains(pos);
}

}  // namespace tolvex
