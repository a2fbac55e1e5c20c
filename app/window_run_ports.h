#pragma once

#include <QObject>
#include <array>
#include <string>

#include "traffic/run_ports.h"

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tolvex {

class FloatProgressBar;
class MessageSink;
class StatusLamp;

// The window's side of the engine's interfaces: the boxes and options it reads, and the lamp,
// buttons, bar and boxes it drives.
class WindowRunPorts final : public QObject, public RunSettings, public RunDisplay {
  Q_OBJECT

 public:
  static constexpr std::size_t kBoxCount = static_cast<std::size_t>(Box::PacketFill) + 1;

  struct Controls {
    std::array<QLineEdit*, kBoxCount> boxes{};       // indexed by Box
    std::array<QRadioButton*, 3> intervalOptions{};  // Constant, Uniform, Exponential
    std::array<QRadioButton*, 3> sizeOptions{};
    StatusLamp* lamp = nullptr;
    QPushButton* pause = nullptr;
    QPushButton* resume = nullptr;
    FloatProgressBar* bar = nullptr;
    QLineEdit* timeOut = nullptr;
    MessageSink* messages = nullptr;
  };

  WindowRunPorts(const Controls& controls, QObject* parent);
  Q_DISABLE_COPY_MOVE(WindowRunPorts)

  [[nodiscard]] const std::string& Text(Box box) const override;
  [[nodiscard]] Distribution IntervalDistribution() const override;
  [[nodiscard]] Distribution SizeDistribution() const override;

  void SetLampColor(std::uint32_t bgr) override;
  void SetPauseVisible(bool visible) override;
  void SetResumeVisible(bool visible) override;
  void SetBarMin(float value) override;
  void SetBarMax(float value) override;
  void SetBarValue(float value) override;
  [[nodiscard]] float BarValue() const override;
  void SetBarVisible(bool visible) override;
  void ShowAverage(const std::string& text) override;
  void ShowMessage(const std::string& text) override;
  void ShowTrouble(const std::string& text) override;

 private:
  Controls controls_;
  // Each box's current text in UTF-8, kept in step with the box on every change, so a tick reads
  // it without converting the same text again.
  std::array<std::string, kBoxCount> texts_;
};

}  // namespace tolvex
