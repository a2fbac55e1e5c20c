// SPDX-License-Identifier: GPL-3.0-or-later
// Editing settings while a run goes on: edits count when committed, only usable destinations go
// live, name lookups never hold up the window, and a corrected interval takes effect at once.
#include <QFont>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <functional>

#include "app/box_commits.h"
#include "app/status_lamp.h"
#include "tests/window_fixture.h"
#include "traffic/run_ports.h"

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

  void Click(const char* button) { QTest::mouseClick(Get<QPushButton>(button), Qt::LeftButton); }

  // Datagrams until none comes for a while.
  int Drain(Receiver& receiver) {
    int count = 0;
    while (receiver.Next(200).has_value())
      ++count;
    return count;
  }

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
  StartRun("2");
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
  EXPECT_FALSE(receiver_.Next(100).has_value());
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
  EXPECT_FALSE(receiver_.Next(100).has_value());
  const auto corrected = std::chrono::steady_clock::now();
  Set("txtISconst", QStringLiteral("5"));
  ASSERT_TRUE(receiver_.Next().has_value());
  // Due 5 ms after the previous send, which is long past: at once. Generous for a busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - corrected, std::chrono::milliseconds(1000));
  ASSERT_TRUE(receiver_.Next().has_value());  // and the 5 ms rhythm goes on
}

}  // namespace
}  // namespace tolvex
