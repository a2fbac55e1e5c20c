// SPDX-License-Identifier: GPL-3.0-or-later
// Editing settings while a run goes on: edits count when committed, only usable destinations go
// live, name lookups never hold up the window, and a corrected interval takes effect at once.
#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>
#include <string>
#include <utility>

#include "app/box_commits.h"
#include "app/status_lamp.h"
#include "diagnostics/diagnostics.h"
#include "tests/window_fixture.h"
#include "traffic/box.h"
#include "traffic/random_source.h"
#include "traffic/run_state.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tolvex {
namespace {

class WindowEditTest : public WindowTest {
 protected:
  void SetUp() override { ASSERT_TRUE(receiver_.Bound()); }

  // The window shown and active, aimed at the receiver, running an unlimited stream every
  // intervalMs, with its first datagram in.
  void StartRun(const char* intervalMs) {
    OpenActive();
    Set("txtRemotePort", QString::number(receiver_.Port()));
    Set("txtTotalPackets", QStringLiteral("-1"));
    Set("txtISconst", QString::fromUtf8(intervalMs));
    Click("btnStartTx");
    ASSERT_TRUE(receiver_.Next().has_value());
  }

  void Set(const char* box, const QString& text) {
    auto* edit = Get<QLineEdit>(box);
    edit->setText(text);
    PressEnter(edit);
  }

  // Datagrams not yet read.
  static int Drain(Receiver& receiver) { return static_cast<int>(receiver.UntilMarker().size()); }

  std::uint32_t Lamp() { return Get<StatusLamp>("lblConst")->BackColor(); }

  Receiver receiver_;
};

TEST_F(WindowEditTest, TypingCountsOnlyOnceCommitted) {
  enum class Way { Enter, FocusOut, Idle, Click, AltD };
  const struct {
    const char* name;
    Way way;
    const char* box;
    Box setting;
  } cases[] = {
      {"Enter", Way::Enter, "txtPconst", Box::Pconst},
      {"focus out", Way::FocusOut, "txtPconst", Box::Pconst},
      {"a second idle", Way::Idle, "txtPconst", Box::Pconst},
      {"a click", Way::Click, "txtPconst", Box::Pconst},
      {"Alt+D", Way::AltD, "txtPconst", Box::Pconst},
      {"Enter, interval", Way::Enter, "txtUniTto", Box::UniTto},
      {"a click, samples", Way::Click, "txtNumSamples", Box::NumSamples},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartRun("1000");
    window_->Commits().SetIdle(std::chrono::milliseconds(50));
    auto* box = Get<QLineEdit>(c.box);
    const std::string before = window_->Run().Committed(c.setting);
    TypeOver(box, QStringLiteral("12"));
    EXPECT_EQ(window_->Run().Committed(c.setting), before);
    EXPECT_TRUE(box->font().italic());
    EXPECT_TRUE(box->toolTip().contains(QString::fromStdString(before)));

    switch (c.way) {
      case Way::Enter:
        PressEnter(box);
        break;
      case Way::FocusOut:
        QTest::keyClick(box, Qt::Key_Tab);
        break;
      case Way::Idle:
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window_->Commits().IsPending(box); }, 5000));
        break;
      case Way::Click:
        Click("btnGetTime");
        break;
      case Way::AltD:
        PressAltD();
        break;
    }
    EXPECT_EQ(window_->Run().Committed(c.setting), "12");
    EXPECT_FALSE(box->font().italic());
    EXPECT_TRUE(box->toolTip().isEmpty());
    window_.reset();
    Drain(receiver_);
  }
}

TEST_F(WindowEditTest, RetypingTheDestinationKeyByKeySendsOnlyToTheOldAndTheNew) {
  Receiver next;
  ASSERT_TRUE(next.Bound());
  // Every datagram waits unread in the receivers' buffers until the end: at 10 ms the few hundred
  // milliseconds of typing fit, where at 2 ms the run (which catches up the ~10 ms sleeps of
  // QTest's waits) overflows them and drops the marker.
  StartRun("10");
  QSignalSpy commits(&window_->Commits(), &BoxCommits::Changed);
  // A person's pace: the run ticks between the keys.
  auto typeSlowly = [&](const char* box, const QString& text) {
    auto* edit = Get<QLineEdit>(box);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete, Qt::NoModifier, 20);
    QTest::keyClicks(edit, text, Qt::NoModifier, 20);
  };
  typeSlowly("txtRemoteHost", QStringLiteral("127.0.0.1"));
  typeSlowly("txtRemotePort", QString::number(next.Port()));
  // Nothing was committed on the way; the host, committed when the focus left it, was the same
  // text.
  EXPECT_EQ(commits.count(), 0);
  PressEnter(Get<QLineEdit>("txtRemotePort"));
  ASSERT_TRUE(next.Next().has_value());
  Click("btnEndTx");

  // Every datagram the run sent is accounted for at the old or the new destination.
  const std::int64_t sent = window_->Run().Ticks() - window_->Run().FailedTicks();
  EXPECT_EQ(window_->Run().FailedTicks(), 0);
  EXPECT_EQ(1 + Drain(receiver_) + 1 + Drain(next), sent);
  EXPECT_TRUE(messages_.texts.isEmpty()) << messages_.texts.join(u'\n').toStdString();
}

TEST_F(WindowEditTest, ALookupHoldsTheRunButNotTheWindow) {
  StartRun("5");
  resolver_->names[QStringLiteral("far.test")] = QHostAddress(QHostAddress::LocalHost);
  Set("txtRemoteHost", QStringLiteral("far.test"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return window_->Run().State() == RunState::Waiting; }, 5000));
  EXPECT_EQ(Lamp(), 0x00FFFFu);
  Drain(receiver_);

  // The window answers while the name is pending; nothing is sent or counted.
  const std::int32_t loops = window_->Run().NumLoops();
  Click("btnGetTime");
  EXPECT_FALSE(Get<QLineEdit>("txtNow")->text().isEmpty());
  Click("btnSend");
  EXPECT_EQ(Drain(receiver_), 0);
  EXPECT_EQ(window_->Run().NumLoops(), loops);

  resolver_->AnswerAll();
  bool oneTimeMessage = false;
  for (int i = 0; i < 20 && !oneTimeMessage; ++i) {
    const auto datagram = receiver_.Next();
    ASSERT_TRUE(datagram.has_value());
    oneTimeMessage = datagram->data() == OneTimeMessage.toLatin1();
  }
  EXPECT_TRUE(oneTimeMessage);  // the click waited for the answer
  EXPECT_TRUE(QTest::qWaitFor([&] { return window_->Run().NumLoops() < loops; }, 5000));
  EXPECT_EQ(Lamp(), 0x00FF00u);
  EXPECT_TRUE(messages_.texts.isEmpty()) << messages_.texts.join(u'\n').toStdString();
}

TEST_F(WindowEditTest, AFailedLookupShowsOneBoxAndTheLampSaysSo) {
  StartRun("5");
  Set("txtRemoteHost", QStringLiteral("gone.test"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return window_->Run().State() == RunState::Waiting; }, 5000));
  resolver_->AnswerAll();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window_->Run().FailedTicks() >= 3; }, 5000));
  EXPECT_EQ(messages_.texts,
            QStringList{QStringLiteral("Your favorite error is 11001\n\nNothing sent: the send "
                                       "failed: host \"gone.test\" not found (11001)")});
  EXPECT_EQ(Lamp(), 0x00B0FFu);
  EXPECT_TRUE(Get<StatusLamp>("lblConst")->toolTip().contains(QStringLiteral("(11001)")));
}

TEST_F(WindowEditTest, ACorrectedIntervalEndsTheWaitInProgress) {
  StartRun("2000000000");  // the first tick sent, and set a wait of 23 days
  EXPECT_EQ(Drain(receiver_), 0);
  Set("txtISconst", QStringLiteral("5"));
  // A datagram within Next's two seconds is not the 23 days' wait. That it comes at once (5 ms
  // after the previous send, long past) is the timer's rule, proven in virtual time.
  ASSERT_TRUE(receiver_.Next().has_value());
  ASSERT_TRUE(receiver_.Next().has_value());  // and the 5 ms rhythm goes on
}

// ---- Corners of live editing ----------------------------------------------------------------

// A second without typing commits only a text the setting can use. Anything else stays pending,
// in italics, with a tooltip naming the value in use, and never reaches the run: no message box
// takes the keys typed next.
TEST_F(WindowEditTest, ASecondIdleCommitsOnlyTextsThatConvert) {
  Receiver next;
  ASSERT_TRUE(next.Bound());
  StartRun("60000");
  // The test says when a second has passed.
  window_->Commits().SetIdle(std::chrono::hours(1));
  const struct {
    const char* box;
    QString text;
    bool commits;
  } cases[] = {
      {"txtPconst", QStringLiteral("3\r\n"), true},  // pasted from a terminal
      {"txtISconst", QString(), false},
      {"txtISconst", QStringLiteral("abc"), false},
      {"txtISconst", QStringLiteral("3e9"), false},  // past 32 bits
      {"txtISconst", QStringLiteral("50000"), true},
      {"txtUniTto", QStringLiteral("3e9"), true},  // a bound is a double
      {"txtPexp", QStringLiteral("-"), false},
      {"txtTotalPackets", QString(), false},
      {"txtNumSamples", QStringLiteral("1e10"), false},
      {"txtNumSamples", QStringLiteral("-10"), true},
      {"txtSeed", QStringLiteral("x"), false},
      {"txtRndSeed", QStringLiteral("7"), true},
      {"txtPacketFill", QString(), true},  // any fill converts
      {"txtRemotePort", QString(), false},
      {"txtRemotePort", QStringLiteral("70000"), false},
      {"txtRemotePort", QString::number(next.Port()), true},
      {"txtRemoteHost", QString(), false},
      {"txtRemoteHost", QStringLiteral("127.0.0.2"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.box) + " \"" + c.text.toStdString() + '"');
    auto* box = Get<QLineEdit>(c.box);
    const QString before = window_->Commits().Committed(box);
    if (c.text.contains(u'\n'))
      PasteOver(box, c.text);
    else
      TypeOver(box, c.text);
    window_->Commits().IdlePassed(box);
    EXPECT_EQ(window_->Commits().IsPending(box), !c.commits);
    EXPECT_EQ(box->font().italic(), !c.commits);
    EXPECT_NE(box->palette().color(QPalette::Text), QColor(Qt::red));
    if (c.commits) {
      EXPECT_EQ(window_->Commits().Committed(box), c.text);
    } else {
      EXPECT_EQ(window_->Commits().Committed(box), before);
      EXPECT_TRUE(box->toolTip().contains(before)) << box->toolTip().toStdString();
      EXPECT_FALSE(box->toolTip().contains(QStringLiteral("after a second")));
    }
    box->setText(before);
    PressEnter(box);
  }
  EXPECT_EQ(window_->Run().FailedTicks(), 0);
  EXPECT_TRUE(messages_.texts.isEmpty()) << messages_.texts.join(u'\n').toStdString();
}

// Cleared while retyping during a run: the run goes on with the value in use, the retyped number
// commits after a second, and a cleared box left for good is the person's to commit.
TEST_F(WindowEditTest, ABoxClearedWhileRetypingWaitsForTheRetypedNumber) {
  StartRun("5");
  window_->Commits().SetIdle(std::chrono::hours(1));
  auto* size = Get<QLineEdit>("txtPconst");
  TypeOver(size, QString());
  window_->Commits().IdlePassed(size);
  EXPECT_EQ(window_->Run().Committed(Box::Pconst), "8");
  Drain(receiver_);
  ASSERT_TRUE(receiver_.Next().has_value());  // still sending
  QTest::keyClicks(size, QStringLiteral("3"));
  window_->Commits().IdlePassed(size);
  EXPECT_EQ(window_->Run().Committed(Box::Pconst), "3");
  EXPECT_EQ(window_->Run().FailedTicks(), 0);
  EXPECT_TRUE(messages_.texts.isEmpty()) << messages_.texts.join(u'\n').toStdString();

  TypeOver(size, QString());
  QTest::keyClick(size, Qt::Key_Tab);  // leaving the box commits even this
  EXPECT_EQ(window_->Run().Committed(Box::Pconst), "");
  ASSERT_TRUE(QTest::qWaitFor([&] { return window_->Run().FailedTicks() >= 1; }, 5000));
  LetDueEventsRun();  // the tick's box opens once the tick has returned
  EXPECT_EQ(messages_.texts.size(), 1);
}

// A run held by a lookup goes on at once when the host is corrected to one that needs none.
TEST_F(WindowEditTest, CorrectingTheHostDuringALookupLetsTheRunGoOn) {
  const struct {
    const char* name;
    const char* settle;
  } cases[] = {{"a literal", "127.0.0.1"}, {"a known name", "known.test"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartRun("5");
    resolver_->names[QStringLiteral("known.test")] = QHostAddress(QHostAddress::LocalHost);
    Set("txtRemoteHost", QStringLiteral("known.test"));
    resolver_->AnswerAll();
    Set("txtRemoteHost", QStringLiteral("hanging.test"));  // never answered
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->Run().State() == RunState::Waiting; }, 5000));
    Drain(receiver_);
    const std::int64_t ticks = window_->Run().Ticks();
    Set("txtRemoteHost", QString::fromUtf8(c.settle));
    EXPECT_NE(window_->Run().State(), RunState::Waiting);
    ASSERT_TRUE(receiver_.Next().has_value());
    EXPECT_GT(window_->Run().Ticks(), ticks);
    EXPECT_EQ(Lamp(), 0x00FF00u);
    EXPECT_TRUE(messages_.texts.isEmpty()) << messages_.texts.join(u'\n').toStdString();
    window_.reset();
    Drain(receiver_);
  }
}

// A Send clicked during a lookup is for the destination in force then; a new host drops it, with
// one message that says so.
TEST_F(WindowEditTest, ASendClickedDuringALookupIsDroppedWhenTheHostChanges) {
  OpenActive();
  Set("txtRemotePort", QString::number(receiver_.Port()));
  Set("txtRemoteHost", QStringLiteral("far.test"));
  Click("btnSend");
  Click("btnSend");
  Set("txtRemoteHost", QStringLiteral("127.0.0.1"));
  EXPECT_EQ(messages_.texts,
            QStringList{QStringLiteral(
                "2 one-time messages were not sent: the remote host changed from \"far.test\" to "
                "\"127.0.0.1\" before its address was known.")});
  resolver_->AnswerAll();
  EXPECT_EQ(Drain(receiver_), 0);
}

// A name server that failed for a while: the run says so, and the host entered again is asked
// again once the failure is no longer kept.
TEST_F(WindowEditTest, AFailedLookupIsAskedAgainWhenTheHostIsEnteredAgain) {
  StartRun("5");
  // Held while the run fails; a run would otherwise ask again by itself at its next tick.
  window_->Endpoint().SetFailureKept(std::chrono::hours(1));
  const QString host = QStringLiteral("flaky.test");
  resolver_->silent.insert(host);
  Set("txtRemoteHost", host);
  resolver_->AnswerAll();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window_->Run().FailedTicks() >= 3; }, 5000));
  EXPECT_EQ(messages_.texts, QStringList{QStringLiteral(
                                 "Your favorite error is 11002\n\nNothing sent: the send failed: "
                                 "the name server did not answer for \"flaky.test\" (11002)")});
  Drain(receiver_);

  resolver_->silent.erase(host);
  resolver_->names[host] = QHostAddress(QHostAddress::LocalHost);
  const std::size_t asked = resolver_->asked.size();
  window_->Endpoint().SetFailureKept(std::chrono::milliseconds(0));
  PressEnter(Get<QLineEdit>("txtRemoteHost"));  // the same text, committed again
  EXPECT_EQ(resolver_->asked.size(), asked + 1);
  resolver_->AnswerAll();
  ASSERT_TRUE(receiver_.Next().has_value());
  EXPECT_EQ(messages_.texts.size(), 1);
}

// The wiring of one box per cause (the rule is proven for every box on the run rig:
// OnlyAChangeThatCanAffectACauseShowsItsBoxAgain): commits through the window that the failing step
// does not read bring no box back, the failing box itself does. A commit is in before the next
// tick, so one more failed tick, and the box it posts, show what it did.
TEST_F(WindowEditTest, CommitsThatCannotAffectAFailureBringNoBoxBack) {
  StartRun("5");
  Set("txtPconst", QStringLiteral("-3"));
  auto failedAgain = [&] {
    const std::int64_t target = window_->Run().FailedTicks() + 1;
    const bool failed =
        QTest::qWaitFor([&] { return window_->Run().FailedTicks() >= target; }, 5000);
    LetDueEventsRun();  // the tick's box, if any, opens once the tick has returned
    return failed;
  };
  ASSERT_TRUE(failedAgain());
  ASSERT_EQ(messages_.texts.size(), 1);
  EXPECT_TRUE(messages_.texts[0].startsWith(QStringLiteral("Your favorite error is 5\n")));
  for (const auto& [box, text] :
       {std::pair{"txtTotalPackets", "5"}, std::pair{"txtSeed", "7"}, std::pair{"txtISexp", "9"},
        std::pair{"txtUniPto", "60"}, std::pair{"txtRemotePort", "9"}}) {
    SCOPED_TRACE(box);
    Set(box, QString::fromUtf8(text));
    ASSERT_TRUE(failedAgain());
    EXPECT_EQ(messages_.texts.size(), 1);
  }
  Set("txtPconst", QStringLiteral("-4"));  // the failing box itself
  ASSERT_TRUE(failedAgain());
  EXPECT_EQ(messages_.texts.size(), 2);
}

// The real message box: the focus it takes commits nothing, the ticks go on at their pace while it
// is open (failing, without a second box), and after it is closed.
TEST_F(WindowEditTest, AnOpenMessageBoxTakesNoEditAndTheTicksGoOn) {
  OpenActive(Messages::Boxes);
  Set("txtRemotePort", QString::number(receiver_.Port()));
  Set("txtTotalPackets", QStringLiteral("-1"));
  Set("txtISconst", QStringLiteral("5"));
  Click("btnStartTx");
  ASSERT_TRUE(receiver_.Next().has_value());

  // A port half typed, then a failure.
  auto* port = Get<QLineEdit>("txtRemotePort");
  TypeOver(port, QStringLiteral("4"));
  auto* size = Get<QLineEdit>("txtPconst");
  size->setText(QStringLiteral("-3"));
  window_->Commits().Commit(size);

  // The wiring of the posted box (the rule, the run keeps its pace while a box is open, is proven
  // on the run rig: AFailingTickPostsItsBoxAndTheRunGoesOn): the box stays open until three more
  // ticks have come (5 s at most, as a loaded machine may be slow to fire them), then closes.
  std::int64_t ticksWhenOpen = -1;
  std::int64_t ticksWhenClosed = -1;
  int portWhileOpen = -1;
  QMessageBox* open = nullptr;
  QElapsedTimer openFor;
  QTimer watcher;
  watcher.setInterval(1);
  QObject::connect(&watcher, &QTimer::timeout, &watcher, [&] {
    if (open != nullptr) {
      if (ticksWhenClosed < 0 &&
          (window_->Run().Ticks() > ticksWhenOpen + 2 || openFor.elapsed() > 5000)) {
        ticksWhenClosed = window_->Run().Ticks();
        open->done(QMessageBox::Ok);
      }
      return;
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(top);
      if (box == nullptr || !box->isVisible())
        continue;
      open = box;
      openFor.start();
      ticksWhenOpen = window_->Run().Ticks();
      portWhileOpen = window_->Endpoint().RemotePort();
      return;
    }
  });
  watcher.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ticksWhenClosed >= 0; }, 10000));
  watcher.stop();
  EXPECT_EQ(portWhileOpen, receiver_.Port());
  EXPECT_GT(ticksWhenClosed, ticksWhenOpen + 2);
  // The half-typed port is still pending, and the run goes on failing without a second box.
  EXPECT_TRUE(window_->Commits().IsPending(port));
  EXPECT_EQ(window_->Endpoint().RemotePort(), receiver_.Port());
  const std::int64_t failed = window_->Run().FailedTicks();
  EXPECT_TRUE(QTest::qWaitFor([&] { return window_->Run().FailedTicks() > failed + 3; }, 5000));
}

// Closing the window while a message box is open closes both.
TEST_F(WindowEditTest, ClosingTheWindowClosesItsOpenMessageBox) {
  OpenActive(Messages::Boxes);
  Get<QLineEdit>("txtSeed")->setText(QStringLiteral("x"));
  bool closed = false;
  QTimer::singleShot(50, window_.get(), [&] { closed = window_->close(); });
  Click("btnGenerateNumbers");  // its message box opens, and returns once closed
  EXPECT_TRUE(closed);
  EXPECT_FALSE(window_->isVisible());
  for (QWidget* top : QApplication::topLevelWidgets())
    EXPECT_FALSE(qobject_cast<QMessageBox*>(top) != nullptr && top->isVisible());
}

// A number pasted with its line end, as copied from a terminal, counts as the number.
TEST_F(WindowEditTest, PastedLineEndsAreDropped) {
  OpenActive();
  PasteOver(Get<QLineEdit>("txtRemotePort"), QString::number(receiver_.Port()) + u'\n');
  PasteOver(Get<QLineEdit>("txtPconst"), QStringLiteral("3\r\n"));
  PasteOver(Get<QLineEdit>("txtTotalPackets"), QStringLiteral("2\n"));
  Click("btnStartTx");
  const auto datagram = receiver_.Next();
  ASSERT_TRUE(datagram.has_value());
  EXPECT_EQ(datagram->data(), QByteArray("FFF"));
  EXPECT_TRUE(messages_.texts.isEmpty()) << messages_.texts.join(u'\n').toStdString();
  EXPECT_FALSE(Get<QLineEdit>("txtRemotePort")->toolTip().contains(u'\n'));

  // Generate Numbers reads the seed as Start does: "7\n" previews seed 7.
  PasteOver(Get<QLineEdit>("txtSeed"), QStringLiteral("7\n"));
  Click("btnGenerateNumbers");
  RandomSource fresh;
  EXPECT_EQ(Get<QLineEdit>("txtRandOut")->text().toStdString(), GenerateNumbers(fresh, "7"));
  EXPECT_TRUE(messages_.texts.isEmpty()) << messages_.texts.join(u'\n').toStdString();
}

// A send that finds the socket closed binds again as load does: the Local Port box follows, and the
// notice shows.
TEST_F(WindowEditTest, ASendThatBindsAgainShowsTheNewLocalPort) {
  OpenActive();
  Set("txtRemotePort", QString::number(receiver_.Port()));
  const std::int32_t preferred = window_->Endpoint().LocalPort();
  window_->Endpoint().Close();
  PortHolder first(static_cast<quint16>(preferred));
  PortHolder second(static_cast<quint16>(preferred + 1));
  if (!first.Held() || !second.Held())
    GTEST_SKIP() << "local ports " << preferred << " and " << preferred + 1 << " not available";
  Click("btnSend");
  const auto datagram = receiver_.Next();
  ASSERT_TRUE(datagram.has_value());
  LetDueEventsRun();  // a send that bound again may be a tick's: its notice opens after it
  const QString shown = Get<QLineEdit>("txtLocalPort")->text();
  EXPECT_EQ(shown, QString::number(datagram->senderPort()));
  EXPECT_NE(shown, QString::number(preferred));
  EXPECT_EQ(messages_.texts, QStringList{QStringLiteral("Local ports %1 and %2 are in use; "
                                                        "sending from port %3 instead.")
                                             .arg(preferred)
                                             .arg(preferred + 1)
                                             .arg(shown)});
}

// Nobody listening: every datagram still goes out and the lamp stays green, but its tooltip says
// what the destination reports.
#ifdef _WIN32
// Wine's UDP sockets never hear the destination's "port unreachable", which Windows reports as
// WSAECONNRESET on the next send; wine's ntdll is the one that has wine_get_version.
bool RunningUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
#endif

TEST_F(WindowEditTest, TheLampSaysWhenNobodyListensOnThePort) {
#ifdef _WIN32
  if (RunningUnderWine())
    GTEST_SKIP() << "wine does not report an unreachable port to a UDP socket";
#endif
  quint16 closed = 0;
  {
    Receiver gone;  // a port that was free a moment ago, and is closed again now
    ASSERT_TRUE(gone.Bound());
    closed = gone.Port();
  }
  // Interval 0 with constant settings sends in offloaded batches, which must hear the reports too.
  for (const char* interval : {"2", "0"}) {
    SCOPED_TRACE(interval);
    OpenActive();
    Set("txtRemotePort", QString::number(closed));
    Set("txtTotalPackets", QStringLiteral("-1"));
    Set("txtISconst", QString::fromUtf8(interval));
    Click("btnStartTx");
    const QString expected =
        QStringLiteral("\"127.0.0.1\" reports nothing listening on port %1: ").arg(closed);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Get<StatusLamp>("lblConst")->toolTip().startsWith(expected); }, 5000))
        << Get<StatusLamp>("lblConst")->toolTip().toStdString();
    EXPECT_EQ(window_->Run().FailedTicks(), 0);
    EXPECT_EQ(Lamp(), 0x00FF00u);
    EXPECT_TRUE(messages_.texts.isEmpty()) << messages_.texts.join(u'\n').toStdString();
    Click("btnEndTx");
  }
}

}  // namespace
}  // namespace tolvex
