// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>
#include <cstdint>

#include "app/colors.h"

namespace tolvex {

// The run-state lamp: a bordered one-space label painted in its BackColor (0x00BBGGRR).
class StatusLamp final : public QLabel {
  Q_OBJECT

 public:
  explicit StatusLamp(QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(StatusLamp)

  void SetBackColor(std::uint32_t bgr);
  [[nodiscard]] std::uint32_t BackColor() const noexcept { return backColor_; }

 private:
  std::uint32_t backColor_ = bgr::DarkRed;
};

}  // namespace tolvex
