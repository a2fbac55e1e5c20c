// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/window_layout.h"
#include "endpoint/udp_endpoint.h"
#include "timer/tick_timer.h"
#include "traffic/random_source.h"
#include "traffic/run_ports.h"
#include "traffic/traffic_run.h"

namespace tolvex {

class BoxCommits;
class MessageSink;
class WindowRunPorts;

// The program's one window: it owns the controls, the endpoint and the send timer, and wires the
// controls to them. What a run does is TrafficRun's; how the endpoint is set up is the endpoint's;
// when an edit counts is BoxCommits'.
class MainWindow final : public QWidget {
  Q_OBJECT

 public:
  // messages: where modal messages go; by default a message box over this window. The load reaction
  // runs here, before the window is shown, so it may already show one. resolver: how host names are
  // looked up; by default the system's.
  explicit MainWindow(MessageSink* messages = nullptr,
                      std::unique_ptr<HostResolver> resolver = nullptr, QWidget* parent = nullptr);
  ~MainWindow() override;
  Q_DISABLE_COPY_MOVE(MainWindow)

  // For tests: the run behind the window's controls, and what decides when edits count.
  [[nodiscard]] const TrafficRun& Run() const noexcept { return *run_; }
  [[nodiscard]] const BoxCommits& Commits() const noexcept { return *commits_; }
  [[nodiscard]] const RunSettings& Settings() const noexcept;

 private:
  void Connect();
  void WatchEdits();
  void Form_Load();
  void SettingCommitted(QLineEdit* box, const QString& text);
  void txtRemoteHost_Change(const QString& text);
  void txtRemotePort_Change(const QString& text);
  void AddressSettled();
  void btnSend_Click();
  void btnStartTx_Click();
  void btnPause_Click();
  void btnResume_Click();
  void btnEndTx_Click();
  void Timer1_Timer();
  void btnGenerateNumbers_Click();
  void btnGetTime_Click();

  std::unique_ptr<MessageSink> ownMessages_;
  MessageSink* messages_ = nullptr;
  layout::Widgets ui_;

  UdpEndpoint Winsock1;
  // The send timer: disabled, 1 ms, until a run starts it.
  TickTimer Timer1{this};
  // The one random source: runs and the preview draw from it and reseed it alike.
  RandomSource random_;
  // The interval meter's clock: the reading that began the firing, so a tick reads the clock once.
  TickStartCounter counter_{Timer1};
  WindowRunPorts* ports_ = nullptr;
  BoxCommits* commits_ = nullptr;
  std::unique_ptr<TrafficRun> run_;
  // One-time messages clicked while the remote host's address was being looked up.
  std::vector<std::string> sendsAwaitingAddress_;
};

}  // namespace tolvex
