// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/spin_button.h"

#include <QLineEdit>
#include <QResizeEvent>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "traffic/error.h"
#include "traffic/numbers.h"

namespace tolvex {
namespace {

QToolButton* MakeArrow(QWidget* parent, Qt::ArrowType arrow, const QString& name) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setArrowType(arrow);
  button->setAutoRepeat(true);
  // Tab moves between the boxes and buttons, never onto an arrow.
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

}  // namespace

SpinButton::SpinButton(QWidget* parent)
    : QWidget(parent),
      up_(MakeArrow(this, Qt::UpArrow, QStringLiteral("up"))),
      down_(MakeArrow(this, Qt::DownArrow, QStringLiteral("down"))) {
  setFocusPolicy(Qt::NoFocus);
  NameArrows(QString());
  connect(up_, &QToolButton::clicked, this, [this] { StepBy(+1); });
  connect(down_, &QToolButton::clicked, this, [this] { StepBy(-1); });
}

void SpinButton::SetRange(std::int32_t minimum, std::int32_t maximum) {
  minimum_ = minimum;
  maximum_ = std::max(minimum, maximum);
  value_ = std::clamp(value_, minimum_, maximum_);
}

void SpinButton::SetStep(std::int32_t step) {
  step_ = step;
}

void SpinButton::SetValue(std::int32_t value) {
  value_ = std::clamp(value, minimum_, maximum_);
}

void SpinButton::SetBuddy(QLineEdit* box) {
  buddy_ = box;
  NameArrows(box != nullptr ? box->accessibleName() : QString());
}

void SpinButton::NameArrows(const QString& boxName) {
  // Tab never reaches the arrows, but a screen reader's review does: each says which box it steps.
  const auto name = [&boxName](const QString& action) {
    return boxName.isEmpty() ? action : QStringLiteral("%1: %2").arg(action, boxName);
  };
  up_->setAccessibleName(name(QStringLiteral("Increase")));
  down_->setAccessibleName(name(QStringLiteral("Decrease")));
}

QLineEdit* SpinButton::Buddy() const {
  return buddy_;
}

std::int32_t SpinButton::StartValue() const {
  if (!buddy_)
    return value_;
  try {
    // Rounded as the run reads the box: "50.5" steps from 51, not from the arrows' last value.
    const std::int32_t shown = TextToLong(buddy_->text().toStdString());
    if (shown >= minimum_ && shown <= maximum_)
      return shown;
  } catch (const Error&) {
    // Not a number: the button's own value it is.
  }
  return value_;
}

void SpinButton::StepBy(int direction) {
  const std::int32_t start = StartValue();
  const std::int64_t target = std::int64_t{start} + std::int64_t{direction} * step_;
  const auto next = static_cast<std::int32_t>(std::clamp<std::int64_t>(target, minimum_, maximum_));
  value_ = next;
  if (buddy_ && next != start)
    buddy_->setText(QString::fromStdString(LongToText(next)));
}

void SpinButton::resizeEvent(QResizeEvent* event) {
  const int width = event->size().width();
  const int height = event->size().height();
  const int upper = height / 2;
  up_->setGeometry(0, 0, width, upper);
  down_->setGeometry(0, upper, width, height - upper);
}

}  // namespace tolvex
