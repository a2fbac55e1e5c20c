// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/window_layout.h"
#include "traffic/box.h"
#include "traffic/distribution.h"
#include "traffic/run_display.h"

namespace tolvex {

class MessageGate;

// The window's side of the engine's display: the lamp, buttons, bar and boxes that show the run,
// and which box holds which of the run's settings.
class WindowRunDisplay final : public QObject, public RunDisplay {
  Q_OBJECT

 public:
  WindowRunDisplay(const layout::Widgets& ui, MessageGate& messages, QObject* parent);
  Q_DISABLE_COPY_MOVE(WindowRunDisplay)

  // The boxes the run reads.
  [[nodiscard]] std::vector<QLineEdit*> Boxes() const;
  // The setting a box holds, if the run reads it.
  [[nodiscard]] std::optional<Box> BoxOf(const QLineEdit* box) const;
  // The first selected option of each group.
  [[nodiscard]] Distribution IntervalDistribution() const;
  [[nodiscard]] Distribution SizeDistribution() const;

  void ShowState(RunState state) override;
  void ShowProgress(float value, float max) override;
  void ShowAverage(const std::string& text) override;
  void ShowMessage(const std::string& text) override;
  void PostMessage(const std::string& text) override;
  void ShowTrouble(const std::string& text) override;
  void ShowUndelivered(bool undelivered) override;

 private:
  void ShowLamp();

  const layout::Widgets& ui_;
  MessageGate& messages_;
  RunState state_ = RunState::Stopped;
  bool undelivered_ = false;
};

}  // namespace tolvex
