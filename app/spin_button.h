// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>

class QLineEdit;
class QToolButton;

namespace tolvex {

// An up and a down arrow that step a whole number between Minimum and Maximum, without wrapping.
// When linked to a box, a click starts from the number the box shows, rounded, if that is in range
// (the user may have typed one), otherwise from the button's own value, and writes the result
// into the box as plain digits: an ordinary edit of that box.
class SpinButton final : public QWidget {
  Q_OBJECT

 public:
  explicit SpinButton(QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(SpinButton)

  // Keeps the value within the new range.
  void SetRange(std::int32_t minimum, std::int32_t maximum);
  void SetStep(std::int32_t step);
  // Clamped to the range. Does not touch the linked box.
  void SetValue(std::int32_t value);
  // Links the box, and names the arrows after the box's accessible name: name the box first.
  void SetBuddy(QLineEdit* box);

  [[nodiscard]] std::int32_t Value() const noexcept { return value_; }
  [[nodiscard]] std::int32_t Minimum() const noexcept { return minimum_; }
  [[nodiscard]] std::int32_t Maximum() const noexcept { return maximum_; }
  [[nodiscard]] std::int32_t Step() const noexcept { return step_; }
  [[nodiscard]] QLineEdit* Buddy() const;
  [[nodiscard]] QToolButton* UpArrow() const noexcept { return up_; }
  [[nodiscard]] QToolButton* DownArrow() const noexcept { return down_; }

  // What one click on an arrow does: direction +1 is up, -1 down.
  void StepBy(int direction);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  [[nodiscard]] std::int32_t StartValue() const;
  void NameArrows(const QString& boxName);

  QToolButton* up_ = nullptr;
  QToolButton* down_ = nullptr;
  QPointer<QLineEdit> buddy_;
  std::int32_t value_ = 0;
  std::int32_t minimum_ = 0;
  std::int32_t maximum_ = 100;
  std::int32_t step_ = 1;
};

}  // namespace tolvex
