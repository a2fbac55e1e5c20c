// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/float_progress_bar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QProgressBar>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <string>

#include "traffic/error.h"
#include "traffic/numbers.h"

namespace tolvex {
namespace {

void RequireFinite(float value, const char* property) {
  if (!std::isfinite(value)) {
    throw Error(errc::InvalidArgument,
                std::string("progress bar ") + property + " must be a finite number");
  }
}

// What a screen reader reads of the Qt bar inside. Qt's own interface for it would give its steps,
// which are pixels, as the value text ("60" for a bar 38% full). This one gives the owner's
// ValueText(), made when asked: nothing is formatted on a send tick, and it is never behind. The
// steps stay the numeric value, the fraction the picture shows; the Qt bar raises ValueChanged
// when they change, which is when a pixel does.
class AccessibleBar final : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit AccessibleBar(QProgressBar* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface)
      return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  [[nodiscard]] QString text(QAccessible::Text type) const override {
    const bool ownDescription = !widget()->accessibleDescription().isEmpty();
    if (type == QAccessible::Value || (type == QAccessible::Description && !ownDescription)) {
      // Read from the owner each time: the bar may outlive it by a moment as the owner is
      // destroyed.
      const auto* owner = qobject_cast<const FloatProgressBar*>(widget()->parentWidget());
      return owner != nullptr ? owner->ValueText() : QString();
    }
    return QAccessibleWidget::text(type);
  }

  [[nodiscard]] QVariant currentValue() const override { return Bar()->value(); }
  void setCurrentValue(const QVariant& /*value*/) override {}  // a person cannot set progress
  [[nodiscard]] QVariant maximumValue() const override { return Bar()->maximum(); }
  [[nodiscard]] QVariant minimumValue() const override { return Bar()->minimum(); }
  [[nodiscard]] QVariant minimumStepSize() const override { return QVariant(); }

 private:
  [[nodiscard]] QProgressBar* Bar() const { return static_cast<QProgressBar*>(widget()); }
};

QAccessibleInterface* AccessibleBarFactory(const QString& className, QObject* object) {
  if (className != QLatin1String("QProgressBar") ||
      qobject_cast<const FloatProgressBar*>(object->parent()) == nullptr) {
    return nullptr;
  }
  return new AccessibleBar(static_cast<QProgressBar*>(object));
}

// Before the first Qt bar exists, so no interface of Qt's is made for it and kept.
QProgressBar* MakeBar(FloatProgressBar* owner) {
  static const bool installed = [] {
    QAccessible::installFactory(&AccessibleBarFactory);
    return true;
  }();
  (void)installed;
  return new QProgressBar(owner);
}

QString Number(float value) {
  return QString::fromStdString(NumberToText(value)).trimmed();
}

}  // namespace

FloatProgressBar::FloatProgressBar(QWidget* parent) : QWidget(parent), bar_(MakeBar(this)) {
  bar_->setObjectName(QStringLiteral("bar"));
  bar_->setRange(0, steps_);
  bar_->setValue(0);
  bar_->setTextVisible(false);
  bar_->setFocusPolicy(Qt::NoFocus);
}

void FloatProgressBar::SetMin(float min) {
  RequireFinite(min, "Min");
  min_ = min;
  UpdateBar();
}

void FloatProgressBar::SetMax(float max) {
  RequireFinite(max, "Max");
  max_ = max;
  UpdateBar();
}

void FloatProgressBar::SetValue(float value) {
  RequireFinite(value, "Value");
  value_ = value;
  UpdateBar();
}

void FloatProgressBar::SetAccessibleName(const QString& name) {
  bar_->setAccessibleName(name);
}

QString FloatProgressBar::ValueText() const {
  if (min_ == 0.0f)
    return QStringLiteral("%1 of %2").arg(Number(value_), Number(max_));
  return QStringLiteral("%1 of %2 to %3").arg(Number(value_), Number(min_), Number(max_));
}

void FloatProgressBar::resizeEvent(QResizeEvent* event) {
  bar_->setGeometry(QRect(QPoint(0, 0), event->size()));
  UpdateBar();
}

void FloatProgressBar::UpdateBar() {
  // One step per pixel: a finer range would make the bar redraw on ticks that change nothing
  // anyone can see, and setValue is costly (text formatting, accessibility, a repaint).
  if (const int steps = std::max(1, width()); steps != steps_) {
    steps_ = steps;
    bar_->setRange(0, steps_);
    shown_ = -1;
  }
  int position = 0;
  // In double, the differences of any two finite floats are finite and exact enough for a step.
  const double span = static_cast<double>(max_) - static_cast<double>(min_);
  if (span > 0.0) {
    const double fraction = (static_cast<double>(value_) - static_cast<double>(min_)) / span;
    position = static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * steps_));
  }
  // Called on every send tick: QProgressBar::setValue is not free even when nothing changes.
  if (position == shown_)
    return;
  shown_ = position;
  bar_->setValue(position);
}

}  // namespace tolvex
