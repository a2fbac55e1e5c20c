// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main_window.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <set>
#include <utility>

#include "app/box_commits.h"
#include "app/message_sink.h"
#include "app/window_run_ports.h"
#include "diagnostics/diagnostics.h"
#include "endpoint/endpoint_setup.h"
#include "traffic/error.h"
#include "traffic/numbers.h"

namespace tolvex {
namespace {

// Clicks on Send while a name is looked up are kept, up to this many, and sent once it is known.
constexpr std::size_t kMostSendsAwaitingAddress = 1000;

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

bool DecidesInterval(Box box) {
  switch (box) {
    case Box::ISconst:
    case Box::UniTfrom:
    case Box::UniTto:
    case Box::ISexp:
    case Box::ExpTconst:
      return true;
    default:
      return false;
  }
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
  Winsock1.SetOnAddressSettled({});
}

const RunSettings& MainWindow::Settings() const noexcept {
  return *ports_;
}

void MainWindow::WatchEdits() {
  for (QLineEdit* box : ports_->Boxes())
    commits_->Add(box);
  commits_->Add(ui_.txtRndSeed);
  commits_->Add(ui_.txtRemoteHost, [](const QString& text, const QString& committed) {
    const HostReading reading = ReadHostText(text.toStdString());
    return reading.host ? QString() : StillSendingTo(reading.problem, committed);
  });
  commits_->Add(ui_.txtRemotePort, [](const QString& text, const QString& committed) {
    const PortReading reading = ReadPortText(text.toStdString());
    return reading.port ? QString() : StillSendingTo(reading.problem, committed);
  });
  connect(commits_, &BoxCommits::Changed, this, &MainWindow::SettingCommitted);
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
  // A newly chosen option is a committed setting at once.
  for (QRadioButton* option : {ui_.OptISconst, ui_.optISuni, ui_.optISexpcon}) {
    connect(option, &QRadioButton::toggled, this, [this](bool on) {
      if (on)
        run_->SettingChanged(true);
    });
  }
  for (QRadioButton* option : {ui_.optPconst, ui_.optPuni, ui_.optPexpcon}) {
    connect(option, &QRadioButton::toggled, this, [this](bool on) {
      if (on)
        run_->SettingChanged(false);
    });
  }
  connect(ui_.btnGenerateNumbers, &QPushButton::clicked, this,
          &MainWindow::btnGenerateNumbers_Click);
  connect(ui_.btnGetTime, &QPushButton::clicked, this, &MainWindow::btnGetTime_Click);
  connect(ui_.btnSend, &QPushButton::clicked, this, &MainWindow::btnSend_Click);
  Winsock1.SetOnAddressSettled([this] { AddressSettled(); });
}

void MainWindow::Form_Load() {
  run_->CaptureFrequency();
  try {
    Winsock1.SetRemotePort(TextToLong(TextOf(ui_.txtRemotePort)));
    if (const auto host = ReadHostText(TextOf(ui_.txtRemoteHost)).host)
      Winsock1.SetRemoteHost(*host);
    const LocalBinding binding = BindLocalPort(Winsock1, TextToLong(TextOf(ui_.txtLocalPort)));
    ui_.txtLocalPort->setText(FromUtf8(LongToText(binding.port)));
    if (!binding.notice.empty())
      messages_->Show(FromUtf8(binding.notice));
  } catch (const Error&) {
    // The window opens with the endpoint unbound; the first send binds it again or says why not.
  }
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
  if (const auto setting = ports_->BoxOf(box)) {
    ports_->SetCommitted(*setting, text);
    run_->SettingChanged(DecidesInterval(*setting));
  }
}

// Only texts that name a destination are committed (see WatchEdits). The socket stays bound: a
// new destination changes only where the next datagram goes.
void MainWindow::txtRemoteHost_Change(const QString& text) {
  if (const auto host = ReadHostText(text.toStdString()).host)
    Winsock1.SetRemoteHost(*host);
  run_->SettingChanged(false);
}

void MainWindow::txtRemotePort_Change(const QString& text) {
  if (const auto port = ReadPortText(text.toStdString()).port)
    Winsock1.SetRemotePort(*port);
  run_->SettingChanged(false);
}

void MainWindow::AddressSettled() {
  run_->AddressSettled();
  // One message per cause, however many clicks were waiting.
  std::set<int> reported;
  for (const std::string& text : std::exchange(sendsAwaitingAddress_, {})) {
    try {
      Winsock1.SendData(text);
    } catch (const Error& e) {
      if (reported.insert(e.number()).second)
        messages_->Show(FailureText("Send failed", e));
    }
  }
}

void MainWindow::btnSend_Click() {
  if (Winsock1.AwaitingAddress()) {
    if (sendsAwaitingAddress_.size() < kMostSendsAwaitingAddress)
      sendsAwaitingAddress_.push_back(TextOf(ui_.txtData));
    return;
  }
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
  // Cleared first: a seed that is no number leaves the box empty, not showing an older preview.
  ui_.txtRandOut->clear();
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
