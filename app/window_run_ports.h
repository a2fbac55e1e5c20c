// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/window_layout.h"
#include "traffic/run_ports.h"

namespace tolvex {

class MessageSink;

// The window's side of the engine's interfaces: the committed texts and the options it reads, and
// the lamp, buttons, bar and boxes that show the run.
class WindowRunPorts final : public QObject, public RunSettings, public RunDisplay {
  Q_OBJECT

 public:
  WindowRunPorts(const layout::Widgets& ui, MessageSink& messages, QObject* parent);
  Q_DISABLE_COPY_MOVE(WindowRunPorts)

  // The boxes the run reads.
  [[nodiscard]] std::vector<QLineEdit*> Boxes() const;
  // The setting a box holds, if the run reads it.
  [[nodiscard]] std::optional<Box> BoxOf(const QLineEdit* box) const;
  // The run reads text from now on.
  void SetCommitted(Box box, const QString& text);

  [[nodiscard]] const std::string& Text(Box box) const override;
  [[nodiscard]] Distribution IntervalDistribution() const override;
  [[nodiscard]] Distribution SizeDistribution() const override;

  void ShowState(RunState state) override;
  void ShowProgress(float value, float max) override;
  void ShowAverage(const std::string& text) override;
  void ShowMessage(const std::string& text) override;
  void ShowTrouble(const std::string& text) override;

 private:
  static constexpr std::size_t kBoxCount = static_cast<std::size_t>(Box::PacketFill) + 1;

  const layout::Widgets& ui_;
  MessageSink& messages_;
  // Each box's committed text in UTF-8, so a tick reads it without converting the same text again.
  std::array<std::string, kBoxCount> texts_;
  // The first selected option of each group, kept up to date on every toggle.
  Distribution interval_ = Distribution::None;
  Distribution size_ = Distribution::None;
};

}  // namespace tolvex
