// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>
#include <memory>

#include "app/window_layout.h"
#include "endpoint/udp_endpoint.h"
#include "timer/tick_timer.h"
#include "traffic/random_source.h"
#include "traffic/traffic_run.h"

class QCloseEvent;

namespace tolvex {

class BoxCommits;
class MessageGate;
class MessageSink;
class WindowRunDisplay;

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

  // For tests: the run behind the window's controls (it keeps the committed settings), what
  // decides when edits count, and the endpoint.
  [[nodiscard]] const TrafficRun& Run() const noexcept { return *run_; }
  [[nodiscard]] BoxCommits& Commits() noexcept { return *commits_; }
  [[nodiscard]] UdpEndpoint& Endpoint() noexcept { return Winsock1; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Connect();
  void WatchEdits();
  void Form_Load();
  void ShowMessage(const QString& text);
  // Shows the port bound on, and a notice when it is none that was asked for: at once, or (later)
  // once the event being handled is done.
  void LocalPortBound(const LocalBinding& binding, bool later = false);
  void SettingCommitted(QLineEdit* box, const QString& text);
  void txtRemoteHost_Change(const QString& text);
  void txtRemotePort_Change(const QString& text);
  void btnSend_Click();
  void btnStartTx_Click();
  void btnPause_Click();
  void btnResume_Click();
  void btnEndTx_Click();
  void Timer1_Timer();
  void btnGenerateNumbers_Click();
  void btnGetTime_Click();

  std::unique_ptr<MessageSink> ownMessages_;
  // Every message goes through the gate: one box at a time.
  std::unique_ptr<MessageGate> messages_;
  layout::Widgets ui_;

  UdpEndpoint Winsock1;
  // The send timer: disabled, 1 ms, until a run starts it.
  TickTimer Timer1{this};
  // The one random source: runs and the preview draw from it and reseed it alike.
  RandomSource random_;
  // The interval meter's clock: the reading that began the firing, so a tick reads the clock once.
  TickStartCounter counter_{Timer1};
  WindowRunDisplay* display_ = nullptr;
  BoxCommits* commits_ = nullptr;
  std::unique_ptr<TrafficRun> run_;
};

}  // namespace tolvex
