// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main_window.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <utility>

#include "app/box_commits.h"
#include "app/endpoint_notices.h"
#include "app/message_sink.h"
#include "app/window_run_display.h"
#include "diagnostics/diagnostics.h"
#include "endpoint/destination_text.h"
#include "traffic/box_values.h"
#include "traffic/error.h"
#include "traffic/failure_wording.h"
#include "traffic/numbers.h"

namespace tolvex {
namespace {

QString FromUtf8(const std::string& text) {
  return QString::fromStdString(text);
}

std::string TextOf(const QLineEdit* box) {
  return box->text().toStdString();
}

// A refused destination says why, and where datagrams still go.
QString StillSendingTo(const std::string& problem, const QString& committed) {
  return QStringLiteral("%1; still sending to %2").arg(FromUtf8(problem), committed);
}

}  // namespace

MainWindow::MainWindow(MessageSink* messages, std::unique_ptr<HostResolver> resolver,
                       QWidget* parent)
    : QWidget(parent), Winsock1(std::move(resolver)) {
  if (messages == nullptr) {
    ownMessages_ = std::make_unique<MessageBoxSink>(this);
    messages = ownMessages_.get();
  }
  messages_ = std::make_unique<MessageGate>(*messages);

  setObjectName(QStringLiteral("Tolvex"));
  setWindowTitle(QStringLiteral("Tolvex"));
  setFixedSize(layout::TwipsToPixels(layout::ClientWidth),
               layout::TwipsToPixels(layout::ClientHeight));
  ui_ = layout::CreateControls(*this);

  Timer1.setObjectName(QStringLiteral("Timer1"));
  Timer1.SetInterval(1);
  Timer1.SetEnabled(false);
  display_ = new WindowRunDisplay(ui_, *messages_, this);
  run_ = std::make_unique<TrafficRun>(*display_, Timer1, Winsock1, random_, counter_);
  // The run keeps its own copy of what the boxes and options hold from here on.
  for (QLineEdit* box : display_->Boxes())
    run_->Commit(*display_->BoxOf(box), TextOf(box));
  run_->ChooseInterval(display_->IntervalDistribution());
  run_->ChooseSize(display_->SizeDistribution());
  commits_ = new BoxCommits(this);

  WatchEdits();
  Connect();
  ui_.txtData->setFocus();
  Form_Load();
}

MainWindow::~MainWindow() {
  // The controls go after this body has run; a box losing the focus as it goes commits its edit,
  // which must not reach a window that is no longer one.
  disconnect(commits_, nullptr, this, nullptr);
  commits_->SetHold({});
  Winsock1.SetOnDestinationChanged({});
  Winsock1.SetOnLinkChanged({});
  Winsock1.SetOnSendFailed({});
  Winsock1.SetOnSendsDropped({});
  Winsock1.SetOnRebound({});
  messages_->SetOnOpenChanged({});
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // A message box open over the window closes with it; the handler that opened it then returns,
  // and the program ends as the window goes.
  if (messages_->Open())
    messages_->CloseOpen();
  Timer1.SetEnabled(false);
  event->accept();
}

void MainWindow::WatchEdits() {
  commits_->SetHold([this] { return messages_->Open(); });
  // A second without typing commits only what the run can convert.
  for (QLineEdit* box : display_->Boxes()) {
    commits_->Add(box, {}, [setting = *display_->BoxOf(box)](const QString& text) {
      return Converts(setting, text.toStdString());
    });
  }
  commits_->Add(ui_.txtRndSeed, {},
                [](const QString& text) { return Converts(Box::Seed, text.toStdString()); });
  commits_->Add(ui_.txtRemoteHost, [](const QString& text, const QString& committed) {
    const HostReading reading = ReadHostText(text.toStdString());
    return reading.host ? QString() : StillSendingTo(reading.problem, committed);
  });
  commits_->Add(ui_.txtRemotePort, [](const QString& text, const QString& committed) {
    const PortReading reading = ReadPortText(text.toStdString());
    return reading.port ? QString() : StillSendingTo(reading.problem, committed);
  });
  connect(commits_, &BoxCommits::Changed, this, &MainWindow::SettingCommitted);
  // The same host entered again: a name whose lookup failed a while ago is asked again.
  connect(commits_, &BoxCommits::Confirmed, this, [this](QLineEdit* box) {
    if (box == ui_.txtRemoteHost)
      Winsock1.RetryFailedLookup();
  });
}

void MainWindow::Connect() {
  // Every click, and every access key, which clicks too, first commits what the boxes show, so
  // Start and Send see it. These connections come first, so they run before the buttons' own
  // handlers.
  for (QAbstractButton* button : findChildren<QAbstractButton*>())
    connect(button, &QAbstractButton::clicked, commits_, &BoxCommits::CommitAll);

  connect(ui_.btnStartTx, &QPushButton::clicked, this, &MainWindow::btnStartTx_Click);
  connect(ui_.btnPause, &QPushButton::clicked, this, &MainWindow::btnPause_Click);
  connect(ui_.btnResume, &QPushButton::clicked, this, &MainWindow::btnResume_Click);
  connect(ui_.btnEndTx, &QPushButton::clicked, this, &MainWindow::btnEndTx_Click);
  Timer1.SetHandler([this] { Timer1_Timer(); });
  // Both seed boxes mean the one seed that runs and the preview read: typing in either shows the
  // same text in both, and committing either commits both.
  for (auto [from, to] :
       {std::pair{ui_.txtRndSeed, ui_.txtSeed}, std::pair{ui_.txtSeed, ui_.txtRndSeed}}) {
    connect(from, &QLineEdit::textChanged, to, [to](const QString& text) {
      if (to->text() != text)
        to->setText(text);
    });
  }
  // A newly chosen option is a committed setting at once; the run decides what it changes.
  for (QRadioButton* option : {ui_.OptISconst, ui_.optISuni, ui_.optISexpcon}) {
    connect(option, &QRadioButton::toggled, this,
            [this] { run_->ChooseInterval(display_->IntervalDistribution()); });
  }
  for (QRadioButton* option : {ui_.optPconst, ui_.optPuni, ui_.optPexpcon}) {
    connect(option, &QRadioButton::toggled, this,
            [this] { run_->ChooseSize(display_->SizeDistribution()); });
  }
  connect(ui_.btnGenerateNumbers, &QPushButton::clicked, this,
          &MainWindow::btnGenerateNumbers_Click);
  connect(ui_.btnGetTime, &QPushButton::clicked, this, &MainWindow::btnGetTime_Click);
  connect(ui_.btnSend, &QPushButton::clicked, this, &MainWindow::btnSend_Click);

  Winsock1.SetOnDestinationChanged([this] { run_->DestinationChanged(); });
  // A full link holds the run's ticks until it has taken what waits.
  Winsock1.SetOnLinkChanged([this] { run_->LinkChanged(); });
  // A notice may come in the middle of a tick (a send that bound again): the run holds its ticks
  // while it is open, as for the tick's own message.
  Winsock1.SetOnSendFailed(
      [this](const Error& e) { ShowMessage(FromUtf8(FailureText("Send failed:", e))); });
  Winsock1.SetOnSendsDropped(
      [this](const DroppedSends& dropped) { ShowMessage(FromUtf8(DroppedSendsNotice(dropped))); });
  Winsock1.SetOnRebound([this](const LocalBinding& binding) { LocalPortBound(binding); });
  messages_->SetOnOpenChanged([this](bool open) {
    if (open)
      run_->MessageOpened();
    else
      run_->MessageClosed();
  });
}

void MainWindow::Form_Load() {
  run_->CaptureFrequency();
  try {
    Winsock1.SetRemotePort(TextToLong(TextOf(ui_.txtRemotePort)));
    if (const auto host = ReadHostText(TextOf(ui_.txtRemoteHost)).host)
      Winsock1.SetRemoteHost(*host);
    LocalPortBound(Winsock1.BindLocalPort(TextToLong(TextOf(ui_.txtLocalPort))));
  } catch (const Error&) {
    // The window opens with the endpoint unbound; the first send binds it again or says why not.
  }
}

void MainWindow::ShowMessage(const QString& text) {
  messages_->Show(text);
}

void MainWindow::LocalPortBound(const LocalBinding& binding) {
  ui_.txtLocalPort->setText(FromUtf8(LongToText(Winsock1.LocalPort())));
  if (const std::string notice = LocalPortNotice(binding); !notice.empty())
    ShowMessage(FromUtf8(notice));
}

void MainWindow::SettingCommitted(QLineEdit* box, const QString& text) {
  if (box == ui_.txtRemoteHost) {
    txtRemoteHost_Change(text);
    return;
  }
  if (box == ui_.txtRemotePort) {
    txtRemotePort_Change(text);
    return;
  }
  // The mirror gave both seed boxes this text; the run reads txtSeed.
  if (box == ui_.txtRndSeed || box == ui_.txtSeed)
    commits_->Commit(box == ui_.txtSeed ? ui_.txtRndSeed : ui_.txtSeed);
  if (const auto setting = display_->BoxOf(box))
    run_->Commit(*setting, text.toStdString());
}

// Only texts that name a destination are committed (see WatchEdits). The socket stays bound: a
// new destination changes only where the next datagram goes; the endpoint tells the run.
void MainWindow::txtRemoteHost_Change(const QString& text) {
  if (const auto host = ReadHostText(text.toStdString()).host)
    Winsock1.SetRemoteHost(*host);
}

void MainWindow::txtRemotePort_Change(const QString& text) {
  if (const auto port = ReadPortText(text.toStdString()).port)
    Winsock1.SetRemotePort(*port);
}

void MainWindow::btnSend_Click() {
  Winsock1.SendOnce(TextOf(ui_.txtData));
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
  // Cleared first: a seed that is no number leaves the box empty, not showing an older preview,
  // and the random source reset.
  ui_.txtRandOut->clear();
  try {
    ui_.txtRandOut->setText(FromUtf8(GenerateNumbers(random_, TextOf(ui_.txtSeed))));
    // The first numbers are the ones to read: show the start, not the end.
    ui_.txtRandOut->setCursorPosition(0);
  } catch (const Error& e) {
    ShowMessage(FromUtf8(FailureText(Caption(Box::Seed), e)));
  }
}

void MainWindow::btnGetTime_Click() {
  ui_.txtNow->setText(QString::number(TimeCountingLoop()));
}

}  // namespace tolvex
