// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/status_lamp.h"

#include <QPalette>

namespace tolvex {

StatusLamp::StatusLamp(QWidget* parent) : QLabel(QStringLiteral(" "), parent) {
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  setAutoFillBackground(true);
  // The stored default colour goes through the same setter, so the palette matches BackColor()
  // from the start.
  SetBackColor(backColor_);
}

void StatusLamp::SetBackColor(std::uint32_t bgr) {
  backColor_ = bgr;
  QPalette pal = palette();
  // The colour lands in the Window role, which the label fills because auto-fill is on.
  pal.setColor(QPalette::Window, ColorFromBgr(bgr));
  setPalette(pal);
}

}  // namespace tolvex
