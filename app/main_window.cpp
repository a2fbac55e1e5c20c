#include "app/main_window.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTextDocument>
#include <string>

#include "app/message_sink.h"
#include "app/window_run_ports.h"
#include "diagnostics/diagnostics.h"
#include "endpoint/endpoint_setup.h"
#include "traffic/error.h"
#include "traffic/numbers.h"

namespace tolvex {
namespace {

QString FromUtf8(const std::string& text) {
  return QString::fromStdString(text);
}

std::string TextOf(const QLineEdit* box) {
  return box->text().toStdString();
}

QString FailureText(const char* what, const Error& e) {
  return QStringLiteral("%1: %2 (%3)")
      .arg(QString::fromUtf8(what), FromUtf8(e.what()), QString::number(e.number()));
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
  ui_ = layout::CreateControls(*this);

  Timer1.setObjectName(QStringLiteral("Timer1"));
  Timer1.SetInterval(1);
  Timer1.SetEnabled(false);
  ports_ = new WindowRunPorts(ui_, *messages_, this);
  run_ = std::make_unique<TrafficRun>(*ports_, *ports_, Timer1, Winsock1, random_, counter_);

  Connect();
  ui_.txtData->setFocus();
  Form_Load();
}

MainWindow::~MainWindow() = default;

void MainWindow::Connect() {
  connect(ui_.btnStartTx, &QPushButton::clicked, this, &MainWindow::btnStartTx_Click);
  connect(ui_.btnPause, &QPushButton::clicked, this, &MainWindow::btnPause_Click);
  connect(ui_.btnResume, &QPushButton::clicked, this, &MainWindow::btnResume_Click);
  connect(ui_.btnEndTx, &QPushButton::clicked, this, &MainWindow::btnEndTx_Click);
  Timer1.SetHandler([this] { Timer1_Timer(); });
  // Both seed boxes mean the one seed that runs and the preview read: typing in either shows the
  // same text in both.
  for (auto [from, to] :
       {std::pair{ui_.txtRndSeed, ui_.txtSeed}, std::pair{ui_.txtSeed, ui_.txtRndSeed}}) {
    connect(from, &QLineEdit::textChanged, to, [to](const QString& text) {
      if (to->text() != text)
        to->setText(text);
    });
  }
  connect(ui_.btnGenerateNumbers, &QPushButton::clicked, this,
          &MainWindow::btnGenerateNumbers_Click);
  connect(ui_.btnGetTime, &QPushButton::clicked, this, &MainWindow::btnGetTime_Click);
  connect(ui_.txtRemoteHost, &QLineEdit::textChanged, this, &MainWindow::txtRemoteHost_Change);
  connect(ui_.txtRemotePort, &QLineEdit::textChanged, this, &MainWindow::txtRemotePort_Change);
  connect(ui_.btnSend, &QPushButton::clicked, this, &MainWindow::btnSend_Click);
}

void MainWindow::Form_Load() {
  run_->CaptureFrequency();
  try {
    Winsock1.SetRemotePort(TextToLong(TextOf(ui_.txtRemotePort)));
    Winsock1.SetRemoteHost(TextOf(ui_.txtRemoteHost));
    const LocalBinding binding = BindLocalPort(Winsock1, TextToLong(TextOf(ui_.txtLocalPort)));
    ui_.txtLocalPort->setText(FromUtf8(LongToText(binding.port)));
    if (!binding.notice.empty())
      messages_->Show(FromUtf8(binding.notice));
  } catch (const Error&) {
    // The window opens with the endpoint unbound; the first send binds it again or says why not.
  }
}

void MainWindow::txtRemoteHost_Change() {
  try {
    Winsock1.Close();
    Winsock1.SetRemoteHost(TextOf(ui_.txtRemoteHost));
  } catch (const Error& e) {
    messages_->Show(FailureText("Remote host failed", e));
  }
}

void MainWindow::txtRemotePort_Change() {
  Winsock1.Close();
  // The user may be half-way through typing: an unusable text is marked, not reported, and the
  // last good port stays in force.
  const PortReading reading = ReadPortText(TextOf(ui_.txtRemotePort));
  if (!reading.port) {
    MarkRemotePort(FromUtf8(reading.problem));
    return;
  }
  Winsock1.SetRemotePort(*reading.port);
  MarkRemotePort(QString());
}

void MainWindow::MarkRemotePort(const QString& reason) {
  QLineEdit* box = ui_.txtRemotePort;
  if (reason.isEmpty()) {
    // Back to the palette the box inherits.
    box->setPalette(QPalette());
    box->setToolTip(QString());
    return;
  }
  QPalette palette = box->palette();
  palette.setColor(QPalette::Text, Qt::red);
  box->setPalette(palette);
  // A typed "<b>" must show as typed.
  box->setToolTip(Qt::mightBeRichText(reason)
                      ? Qt::convertFromPlainText(reason, Qt::WhiteSpaceNormal)
                      : reason);
}

void MainWindow::btnSend_Click() {
  try {
    Winsock1.SendData(TextOf(ui_.txtData));
  } catch (const Error& e) {
    messages_->Show(FailureText("Send failed", e));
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
    ui_.txtRandOut->setText(FromUtf8(GenerateNumbers(random_, TextOf(ui_.txtSeed))));
  } catch (const Error& e) {
    messages_->Show(QStringLiteral("Random Number Seed %1 (%2)")
                        .arg(FromUtf8(e.what()), QString::number(e.number())));
  }
}

void MainWindow::btnGetTime_Click() {
  ui_.txtNow->setText(QString::number(TimeCountingLoop()));
}

}  // namespace tolvex
