#pragma once

#include <QWidget>
#include <memory>

#include "app/window_layout.h"
#include "endpoint/udp_endpoint.h"
#include "timer/tick_timer.h"
#include "traffic/random_source.h"
#include "traffic/run_ports.h"
#include "traffic/traffic_run.h"

namespace tolvex {

class MessageSink;
class WindowRunPorts;

// The program's one window: it owns the controls, the endpoint and the send timer, and wires the
// controls to them. What a run does is TrafficRun's; how the endpoint is set up is the endpoint's.
class MainWindow final : public QWidget {
  Q_OBJECT

 public:
  // messages: where modal messages go; by default a message box over this window. The load reaction
  // runs here, before the window is shown, so it may already show one.
  explicit MainWindow(MessageSink* messages = nullptr, QWidget* parent = nullptr);
  ~MainWindow() override;
  Q_DISABLE_COPY_MOVE(MainWindow)

  // For tests: the run behind the window's controls.
  [[nodiscard]] const TrafficRun& Run() const noexcept { return *run_; }

 private:
  void Connect();
  void Form_Load();
  void txtRemoteHost_Change();
  void txtRemotePort_Change();
  void btnSend_Click();
  void btnStartTx_Click();
  void btnPause_Click();
  void btnResume_Click();
  void btnEndTx_Click();
  void Timer1_Timer();
  void btnGenerateNumbers_Click();
  void btnGetTime_Click();

  // Marks txtRemotePort as holding no usable port, with the reason as its tooltip; an empty reason
  // restores the normal look.
  void MarkRemotePort(const QString& reason);

  std::unique_ptr<MessageSink> ownMessages_;
  MessageSink* messages_ = nullptr;
  layout::Widgets ui_;

  UdpEndpoint Winsock1;
  // The send timer: disabled, 1 ms, until a run starts it.
  TickTimer Timer1{this};
  // The one random source: runs and the preview draw from it and reseed it alike.
  RandomSource random_;
  SteadyCounter counter_;
  WindowRunPorts* ports_ = nullptr;
  std::unique_ptr<TrafficRun> run_;
};

}  // namespace tolvex
