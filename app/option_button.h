// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRadioButton>

namespace tolvex {

// An option button whose caption wraps onto further lines when it is wider than the button, as the
// window's two-line "Exponential (+Constant)" buttons need. The whole button is clickable.
class OptionButton final : public QRadioButton {
  Q_OBJECT

 public:
  explicit OptionButton(const QString& caption, QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(OptionButton)

 protected:
  void paintEvent(QPaintEvent* event) override;
  [[nodiscard]] bool hitButton(const QPoint& pos) const override;
};

}  // namespace tolvex
