#include "app/main_window.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextDocument>
#include <chrono>
#include <string>

#include "app/float_progress_bar.h"
#include "app/message_sink.h"
#include "app/spin_button.h"
#include "app/status_lamp.h"
#include "app/window_layout.h"
#include "app/window_run_ports.h"
#include "diagnostics/diagnostics.h"
#include "traffic/error.h"
#include "traffic/numbers.h"

namespace tolvex {
namespace {

template <typename T>
T* Control(QWidget& window, const char* name) {
  auto* found = window.findChild<T*>(QString::fromUtf8(name));
  Q_ASSERT(found != nullptr);
  return found;
}

QString FromUtf8(const std::string& text) {
  return QString::fromStdString(text);
}

// A user's text, in quotes, cut short: a tooltip must stay readable whatever was pasted.
QString Quoted(const QString& text) {
  constexpr qsizetype Longest = 40;
  if (text.size() <= Longest)
    return u'"' + text + u'"';
  qsizetype cut = Longest;
  if (text.at(cut - 1).isHighSurrogate())
    --cut;
  return u'"' + text.left(cut) + QStringLiteral("\u2026\"");
}

}  // namespace

MainWindow::MainWindow(MessageSink* messages, QWidget* parent) : QWidget(parent) {
  if (messages == nullptr) {
    ownMessages_ = std::make_unique<MessageBoxSink>(this);
    messages = ownMessages_.get();
  }
  messages_ = messages;

  setObjectName(QStringLiteral("Tolvex"));
  setWindowTitle(QStringLiteral("Tolvex"));
  setFixedSize(layout::TwipsToPixels(layout::ClientWidth),
               layout::TwipsToPixels(layout::ClientHeight));
  layout::CreateControls(*this);

  txtRemoteHost = Control<QLineEdit>(*this, "txtRemoteHost");
  txtRemotePort = Control<QLineEdit>(*this, "txtRemotePort");
  txtRndSeed = Control<QLineEdit>(*this, "txtRndSeed");
  txtPacketFill = Control<QLineEdit>(*this, "txtPacketFill");
  txtTotalPackets = Control<QLineEdit>(*this, "txtTotalPackets");
  txtData = Control<QLineEdit>(*this, "txtData");
  btnSend = Control<QPushButton>(*this, "btnSend");
  txtPconst = Control<QLineEdit>(*this, "txtPconst");
  txtISconst = Control<QLineEdit>(*this, "txtISconst");
  UpDown1 = Control<SpinButton>(*this, "UpDown1");
  UpDown2 = Control<SpinButton>(*this, "UpDown2");
  txtUniPfrom = Control<QLineEdit>(*this, "txtUniPfrom");
  txtUniPto = Control<QLineEdit>(*this, "txtUniPto");
  txtUniTfrom = Control<QLineEdit>(*this, "txtUniTfrom");
  txtUniTto = Control<QLineEdit>(*this, "txtUniTto");
  txtPexp = Control<QLineEdit>(*this, "txtPexp");
  txtExpPConst = Control<QLineEdit>(*this, "txtExpPConst");
  txtISexp = Control<QLineEdit>(*this, "txtISexp");
  txtExpTconst = Control<QLineEdit>(*this, "txtExpTconst");
  UpDown3 = Control<SpinButton>(*this, "UpDown3");
  UpDown4 = Control<SpinButton>(*this, "UpDown4");
  txtSeed = Control<QLineEdit>(*this, "txtSeed");
  btnGenerateNumbers = Control<QPushButton>(*this, "btnGenerateNumbers");
  txtRandOut = Control<QLineEdit>(*this, "txtRandOut");
  btnGetTime = Control<QPushButton>(*this, "btnGetTime");
  txtNow = Control<QLineEdit>(*this, "txtNow");
  txtLocalPort = Control<QLineEdit>(*this, "txtLocalPort");
  frmIS = Control<QGroupBox>(*this, "frmIS");
  OptISconst = Control<QRadioButton>(*this, "OptISconst");
  optISuni = Control<QRadioButton>(*this, "optISuni");
  optISexpcon = Control<QRadioButton>(*this, "optISexpcon");
  frmP = Control<QGroupBox>(*this, "frmP");
  optPconst = Control<QRadioButton>(*this, "optPconst");
  optPuni = Control<QRadioButton>(*this, "optPuni");
  optPexpcon = Control<QRadioButton>(*this, "optPexpcon");
  btnStartTx = Control<QPushButton>(*this, "btnStartTx");
  ProgressBar1 = Control<FloatProgressBar>(*this, "ProgressBar1");
  lblConst = Control<StatusLamp>(*this, "lblConst");
  btnEndTx = Control<QPushButton>(*this, "btnEndTx");
  btnPause = Control<QPushButton>(*this, "btnPause");
  btnResume = Control<QPushButton>(*this, "btnResume");
  txtNumSamples = Control<QLineEdit>(*this, "txtNumSamples");
  txtTimeOut = Control<QLineEdit>(*this, "txtTimeOut");

  Timer1.setObjectName(QStringLiteral("Timer1"));
  Timer1.SetInterval(1);
  Timer1.SetEnabled(false);

  WindowRunPorts::Controls run;
  const std::pair<Box, QLineEdit*> boxes[] = {
      {Box::TotalPackets, txtTotalPackets},
      {Box::Seed, txtSeed},
      {Box::NumSamples, txtNumSamples},
      {Box::ISconst, txtISconst},
      {Box::UniTfrom, txtUniTfrom},
      {Box::UniTto, txtUniTto},
      {Box::ISexp, txtISexp},
      {Box::ExpTconst, txtExpTconst},
      {Box::Pconst, txtPconst},
      {Box::UniPfrom, txtUniPfrom},
      {Box::UniPto, txtUniPto},
      {Box::Pexp, txtPexp},
      {Box::ExpPConst, txtExpPConst},
      {Box::PacketFill, txtPacketFill},
  };
  for (const auto& [box, edit] : boxes)
    run.boxes[static_cast<std::size_t>(box)] = edit;
  run.intervalOptions = {OptISconst, optISuni, optISexpcon};
  run.sizeOptions = {optPconst, optPuni, optPexpcon};
  run.lamp = lblConst;
  run.pause = btnPause;
  run.resume = btnResume;
  run.bar = ProgressBar1;
  run.timeOut = txtTimeOut;
  run.messages = messages_;
  ports_ = new WindowRunPorts(run, this);
  run_ = std::make_unique<TrafficRun>(*ports_, *ports_, Timer1, Winsock1, random_, counter_);

  connect(btnStartTx, &QPushButton::clicked, this, &MainWindow::btnStartTx_Click);
  connect(btnPause, &QPushButton::clicked, this, &MainWindow::btnPause_Click);
  connect(btnResume, &QPushButton::clicked, this, &MainWindow::btnResume_Click);
  connect(btnEndTx, &QPushButton::clicked, this, &MainWindow::btnEndTx_Click);
  Timer1.SetHandler([this] { Timer1_Timer(); });
  // Both seed boxes mean the one seed that runs and the preview read: typing in either shows the
  // same text in both.
  for (auto [from, to] : {std::pair{txtRndSeed, txtSeed}, std::pair{txtSeed, txtRndSeed}}) {
    connect(from, &QLineEdit::textChanged, to, [to](const QString& text) {
      if (to->text() != text)
        to->setText(text);
    });
  }
  connect(btnGenerateNumbers, &QPushButton::clicked, this, &MainWindow::btnGenerateNumbers_Click);
  connect(btnGetTime, &QPushButton::clicked, this, &MainWindow::btnGetTime_Click);
  connect(txtRemoteHost, &QLineEdit::textChanged, this, &MainWindow::txtRemoteHost_Change);
  connect(txtRemotePort, &QLineEdit::textChanged, this, &MainWindow::txtRemotePort_Change);
  connect(btnSend, &QPushButton::clicked, this, &MainWindow::btnSend_Click);

  txtData->setFocus();
  Form_Load();
}

MainWindow::~MainWindow() = default;

void MainWindow::Form_Load() {
  using Clock = std::chrono::steady_clock;
  PerfFrequency = Clock::period::den / Clock::period::num;
  run_->CaptureFrequency();

  std::int32_t firstPort = 0;
  std::int32_t secondPort = 0;
  try {
    SetUpEndpoint();
    return;
  } catch (const Error& e) {
    if (e.number() != errc::AddressInUse)
      return;
  }
  // The local port is taken: try the next one, with every box read again.
  try {
    firstPort = TextToLong(txtLocalPort->text().toStdString());
    secondPort = CheckedAdd(firstPort, 1);
    txtLocalPort->setText(FromUtf8(LongToText(secondPort)));
    SetUpEndpoint();
    return;
  } catch (const Error& e) {
    if (e.number() != errc::AddressInUse)
      return;
  }
  // Taken as well: let the system choose, keep that port for later binds, and say so once.
  try {
    Winsock1.Close();
    Winsock1.SetLocalPort(0);
    Winsock1.Bind();
    const std::int32_t port = Winsock1.BoundPort();
    Winsock1.SetLocalPort(port);
    txtLocalPort->setText(FromUtf8(LongToText(port)));
    messages_->Show(
        QStringLiteral("Local ports %1 and %2 are in use; sending from port %3 instead.")
            .arg(FromUtf8(LongToText(firstPort)), FromUtf8(LongToText(secondPort)),
                 FromUtf8(LongToText(port))));
  } catch (const Error&) {
    // Nothing left to try: the window opens with the endpoint unbound, as after any load failure.
  }
}

void MainWindow::SetUpEndpoint() {
  Winsock1.Close();
  Winsock1.SetRemotePort(TextToLong(txtRemotePort->text().toStdString()));
  Winsock1.SetRemoteHost(txtRemoteHost->text().toStdString());
  Winsock1.SetLocalPort(TextToLong(txtLocalPort->text().toStdString()));
  Winsock1.Bind();
}

void MainWindow::txtRemoteHost_Change() {
  try {
    Winsock1.Close();
    Winsock1.SetRemoteHost(txtRemoteHost->text().toStdString());
  } catch (const Error& e) {
    messages_->Show(QStringLiteral("Remote host failed: %1 (%2)")
                        .arg(FromUtf8(e.what()), QString::number(e.number())));
  }
}

void MainWindow::txtRemotePort_Change() {
  Winsock1.Close();
  // The user may be half-way through typing: an unusable text is marked, not reported, and the
  // last good port stays in force.
  const QString text = txtRemotePort->text();
  if (text.trimmed().isEmpty()) {
    MarkRemotePort(QStringLiteral("Type a port number (0 to 65535)"));
    return;
  }
  std::int32_t port = 0;
  try {
    port = TextToLong(text.toStdString());
  } catch (const Error& e) {
    MarkRemotePort(e.number() == errc::Overflow
                       ? QStringLiteral("%1 is not a port number (0 to 65535)").arg(Quoted(text))
                       : QStringLiteral("%1 is not a number").arg(Quoted(text)));
    return;
  }
  if (port < 0 || port > 65535) {
    MarkRemotePort(QStringLiteral("%1 is not a port number (0 to 65535)").arg(port));
    return;
  }
  try {
    Winsock1.SetRemotePort(port);
  } catch (const Error& e) {
    MarkRemotePort(FromUtf8(e.what()));
    return;
  }
  MarkRemotePort(QString());
}

void MainWindow::MarkRemotePort(const QString& reason) {
  if (reason.isEmpty()) {
    // Back to the palette the box inherits.
    txtRemotePort->setPalette(QPalette());
    txtRemotePort->setToolTip(QString());
    return;
  }
  QPalette palette = txtRemotePort->palette();
  palette.setColor(QPalette::Text, Qt::red);
  txtRemotePort->setPalette(palette);
  // A typed "<b>" must show as typed.
  txtRemotePort->setToolTip(Qt::mightBeRichText(reason)
                                ? Qt::convertFromPlainText(reason, Qt::WhiteSpaceNormal)
                                : reason);
}

void MainWindow::btnSend_Click() {
  try {
    Winsock1.SendData(txtData->text().toStdString());
  } catch (const Error& e) {
    messages_->Show(QStringLiteral("Send failed: %1 (%2)")
                        .arg(FromUtf8(e.what()), QString::number(e.number())));
  }
}

void MainWindow::btnStartTx_Click() {
  run_->Start();
}

void MainWindow::btnPause_Click() {
  run_->Pause();
}

void MainWindow::btnResume_Click() {
  run_->Resume();
}

void MainWindow::btnEndTx_Click() {
  run_->End();
}

void MainWindow::Timer1_Timer() {
  run_->Tick();
}

void MainWindow::btnGenerateNumbers_Click() {
  try {
    txtRandOut->setText(FromUtf8(GenerateNumbers(random_, txtSeed->text().toStdString())));
  } catch (const Error& e) {
    messages_->Show(QStringLiteral("Random Number Seed %1 (%2)")
                        .arg(FromUtf8(e.what()), QString::number(e.number())));
  }
}

void MainWindow::btnGetTime_Click() {
  txtNow->setText(QString::number(TimeCountingLoop()));
}

}  // namespace tolvex
