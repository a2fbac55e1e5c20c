#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>

#include "app/tick_timer.h"
#include "endpoint/udp_endpoint.h"
#include "traffic/random_source.h"
#include "traffic/run_ports.h"
#include "traffic/traffic_run.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tolvex {

class FloatProgressBar;
class MessageSink;
class SpinButton;
class StatusLamp;
class WindowRunPorts;

// The program's one window: it owns the controls, the endpoint and the send timer, and wires the
// handlers. Settings are read from the boxes at the moment they are used; nothing is cached.
class MainWindow final : public QWidget {
  Q_OBJECT

 public:
  // messages: where modal messages go; by default a message box over this window. The load reaction
  // runs here, before the window is shown, so it may already show one.
  explicit MainWindow(MessageSink* messages = nullptr, QWidget* parent = nullptr);
  ~MainWindow() override;
  Q_DISABLE_COPY_MOVE(MainWindow)

 private:
  void Form_Load();
  void SetUpEndpoint();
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

  // Remote address and run totals.
  QLineEdit* txtRemoteHost = nullptr;
  QLineEdit* txtRemotePort = nullptr;
  QLineEdit* txtRndSeed = nullptr;
  QLineEdit* txtPacketFill = nullptr;
  QLineEdit* txtTotalPackets = nullptr;
  // One-time transmission.
  QLineEdit* txtData = nullptr;
  QPushButton* btnSend = nullptr;
  // Distributions.
  QLineEdit* txtPconst = nullptr;
  QLineEdit* txtISconst = nullptr;
  SpinButton* UpDown1 = nullptr;
  SpinButton* UpDown2 = nullptr;
  QLineEdit* txtUniPfrom = nullptr;
  QLineEdit* txtUniPto = nullptr;
  QLineEdit* txtUniTfrom = nullptr;
  QLineEdit* txtUniTto = nullptr;
  QLineEdit* txtPexp = nullptr;
  QLineEdit* txtExpPConst = nullptr;
  QLineEdit* txtISexp = nullptr;
  QLineEdit* txtExpTconst = nullptr;
  SpinButton* UpDown3 = nullptr;
  SpinButton* UpDown4 = nullptr;
  // Diagnostics and local port.
  QLineEdit* txtSeed = nullptr;
  QPushButton* btnGenerateNumbers = nullptr;
  QLineEdit* txtRandOut = nullptr;
  QPushButton* btnGetTime = nullptr;
  QLineEdit* txtNow = nullptr;
  QLineEdit* txtLocalPort = nullptr;
  // Choice of distributions and run controls.
  QGroupBox* frmIS = nullptr;
  QRadioButton* OptISconst = nullptr;
  QRadioButton* optISuni = nullptr;
  QRadioButton* optISexpcon = nullptr;
  QGroupBox* frmP = nullptr;
  QRadioButton* optPconst = nullptr;
  QRadioButton* optPuni = nullptr;
  QRadioButton* optPexpcon = nullptr;
  QPushButton* btnStartTx = nullptr;
  FloatProgressBar* ProgressBar1 = nullptr;
  StatusLamp* lblConst = nullptr;
  QPushButton* btnEndTx = nullptr;
  QPushButton* btnPause = nullptr;
  QPushButton* btnResume = nullptr;
  // Measured average.
  QLineEdit* txtNumSamples = nullptr;
  QLineEdit* txtTimeOut = nullptr;

  UdpEndpoint Winsock1;
  // The send timer: disabled, 1 ms, until a run starts it. A child of the window, so it can be
  // found by name like the controls.
  TickTimer Timer1{this};
  // Counts per second of the clock the interval meter reads (std::chrono::steady_clock).
  std::int64_t PerfFrequency = 0;

  // The one random source: runs and the preview draw from it and reseed it alike.
  RandomSource random_;
  SteadyCounter counter_;
  WindowRunPorts* ports_ = nullptr;
  std::unique_ptr<TrafficRun> run_;
};

}  // namespace tolvex
