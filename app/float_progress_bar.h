// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QProgressBar;

namespace tolvex {

// A progress bar whose Min, Max and Value are 32-bit floats, kept exactly as set. The bar shows
// (Value - Min) / (Max - Min) in one step per pixel of its width, full when Value is beyond Max,
// empty when Max <= Min.
// Non-finite values are refused (errc::InvalidArgument) and change nothing.
//
// To a screen reader the Qt bar inside is the progress bar: it carries the name, its steps as the
// fraction shown, and ValueText() as its value text and description.
class FloatProgressBar final : public QWidget {
  Q_OBJECT

 public:
  explicit FloatProgressBar(QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(FloatProgressBar)

  void SetMin(float min);
  void SetMax(float max);
  void SetValue(float value);
  void SetVisible(bool visible) { setVisible(visible); }
  // What a screen reader calls the bar.
  void SetAccessibleName(const QString& name);

  [[nodiscard]] float Min() const noexcept { return min_; }
  [[nodiscard]] float Max() const noexcept { return max_; }
  [[nodiscard]] float Value() const noexcept { return value_; }
  [[nodiscard]] bool Visible() const { return !isHidden(); }
  // "Value of Max", or "Value of Min to Max" when Min is not 0: "37 of 100".
  [[nodiscard]] QString ValueText() const;

  // The step the bar shows, 0 to Steps().
  [[nodiscard]] int ShownPosition() const noexcept { return shown_; }
  [[nodiscard]] int Steps() const noexcept { return steps_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void UpdateBar();

  QProgressBar* bar_ = nullptr;
  float min_ = 0.0f;
  float max_ = 100.0f;
  float value_ = 0.0f;
  int steps_ = 1;
  int shown_ = 0;
};

}  // namespace tolvex
