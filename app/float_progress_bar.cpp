#include "app/float_progress_bar.h"

#include <QProgressBar>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <string>

#include "traffic/error.h"

namespace tolvex {
namespace {

void RequireFinite(float value, const char* property) {
  if (!std::isfinite(value)) {
    throw Error(errc::InvalidArgument,
                std::string("progress bar ") + property + " must be a finite number");
  }
}

}  // namespace

FloatProgressBar::FloatProgressBar(QWidget* parent)
    : QWidget(parent), bar_(new QProgressBar(this)) {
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
