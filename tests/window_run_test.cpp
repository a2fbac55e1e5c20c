// SPDX-License-Identifier: GPL-3.0-or-later
// The run controls, the send tick and the diagnostics, driven through the real window.
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "app/float_progress_bar.h"
#include "app/status_lamp.h"
#include "app/window_run_display.h"
#include "tests/seeded_draws.h"
#include "tests/window_fixture.h"
#include "timer/tick_timer.h"
#include "traffic/numbers.h"
#include "traffic/random_source.h"

namespace tolvex {
namespace {

class WindowRunTest : public WindowTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(receiver_.Bound());
    Open();
    Get<QLineEdit>("txtRemotePort")->setText(QString::number(receiver_.Port()));
  }

  // The window shown and active, for keys and focus, aimed at the receiver like the one SetUp made.
  void OpenActiveAgain() {
    OpenActive();
    Get<QLineEdit>("txtRemotePort")->setText(QString::number(receiver_.Port()));
  }

  // The sizes of every datagram not yet read.
  std::vector<int> ReceivedSizes() {
    std::vector<int> sizes;
    for (const QByteArray& datagram : receiver_.UntilMarker())
      sizes.push_back(static_cast<int>(datagram.size()));
    return sizes;
  }

  Receiver receiver_;
};

TEST_F(WindowRunTest, RunOfTwentyUniformSizesFollowsTheSeedAndEndsItself) {
  Get<QLineEdit>("txtTotalPackets")->setText(QStringLiteral("20"));
  Get<QLineEdit>("txtISconst")->setText(QStringLiteral("5"));
  Get<QRadioButton>("optPuni")->setChecked(true);

  Click("btnStartTx");
  EXPECT_EQ(Get<StatusLamp>("lblConst")->BackColor(), 0x00FF00u);
  EXPECT_TRUE(Get<QPushButton>("btnPause")->isVisibleTo(window_.get()));
  EXPECT_TRUE(Get<FloatProgressBar>("ProgressBar1")->Visible());
  ASSERT_TRUE(WaitForEnd());

  EXPECT_EQ(ReceivedSizes(), seeded::UniformOf(1, 50, seeded::Draws("25", 20)));
  auto* bar = Get<FloatProgressBar>("ProgressBar1");
  EXPECT_EQ(bar->Value(), 20.0f);
  EXPECT_EQ(bar->Max(), 20.0f);
  EXPECT_FALSE(bar->Visible());
  EXPECT_EQ(Get<StatusLamp>("lblConst")->BackColor(), 0x000080u);
  EXPECT_FALSE(Get<QPushButton>("btnPause")->isVisibleTo(window_.get()));
  EXPECT_FALSE(Get<QPushButton>("btnResume")->isVisibleTo(window_.get()));
  EXPECT_TRUE(messages_.texts.isEmpty());
  // Averages were shown at 20 and 10 left; 5 ms ticks cannot average to nothing or to a second.
  const int average = Get<QLineEdit>("txtTimeOut")->text().toInt();
  EXPECT_GE(average, 1);
  EXPECT_LT(average, 1000);
}

TEST_F(WindowRunTest, PauseStopsSendingAndResumeGoesOnWithTheSameRun) {
  Get<QLineEdit>("txtTotalPackets")->setText(QStringLiteral("6"));
  Get<QLineEdit>("txtISconst")->setText(QStringLiteral("5"));
  Click("btnStartTx");
  ASSERT_TRUE(receiver_.Next());  // the first tick has sent
  Click("btnPause");
  EXPECT_FALSE(Get<TickTimer>("Timer1")->Enabled());
  EXPECT_TRUE(Get<QPushButton>("btnResume")->isVisibleTo(window_.get()));
  EXPECT_EQ(Get<StatusLamp>("lblConst")->BackColor(), 0x000080u);
  const float value = Get<FloatProgressBar>("ProgressBar1")->Value();
  const std::int64_t ticks = window_->Run().Ticks();
  // An interval of 0 committed while paused: a tick still armed would be due at once, and would
  // have run once the event loop has gone round.
  auto* interval = Get<QLineEdit>("txtISconst");
  interval->setText(QStringLiteral("0"));
  PressEnter(interval);
  LetDueEventsRun();
  EXPECT_EQ(window_->Run().Ticks(), ticks);
  EXPECT_EQ(Get<FloatProgressBar>("ProgressBar1")->Value(), value);

  Click("btnResume");
  EXPECT_EQ(Get<StatusLamp>("lblConst")->BackColor(), 0x00FF00u);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(Get<FloatProgressBar>("ProgressBar1")->Value(), 6.0f);
  EXPECT_EQ(static_cast<int>(ReceivedSizes().size()), 5);  // six in all, one read above
}

TEST_F(WindowRunTest, EndStopsAnUnlimitedRunAtIntervalZero) {
  Get<QLineEdit>("txtTotalPackets")->setText(QStringLiteral("-1"));
  Get<QLineEdit>("txtISconst")->setText(QStringLiteral("0"));
  Click("btnStartTx");
  // Sending as fast as it can; clicks must still get through.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window_->Run().Ticks() >= 1000; }, 10000));
  Click("btnEndTx");
  EXPECT_FALSE(Get<TickTimer>("Timer1")->Enabled());
  EXPECT_FALSE(Get<FloatProgressBar>("ProgressBar1")->Visible());
  EXPECT_EQ(Get<FloatProgressBar>("ProgressBar1")->Value(), 0.0f);  // unlimited: the bar stands
}

TEST_F(WindowRunTest, TheRunReadsTheOptionsAsTheyAreAfterEveryChange) {
  auto* display = window_->findChild<WindowRunDisplay*>();
  ASSERT_NE(display, nullptr);
  // The first selected option of each group, read from the buttons themselves.
  const auto selected = [&](const char* constant, const char* uniform, const char* exponential) {
    if (Get<QRadioButton>(constant)->isChecked())
      return Distribution::Constant;
    if (Get<QRadioButton>(uniform)->isChecked())
      return Distribution::Uniform;
    if (Get<QRadioButton>(exponential)->isChecked())
      return Distribution::Exponential;
    return Distribution::None;
  };
  enum class How { Click, Check, Uncheck };
  const struct {
    How how;
    const char* option;
  } steps[] = {
      {How::Click, "optISuni"},     {How::Click, "optPexpcon"},  {How::Check, "optISexpcon"},
      {How::Check, "optPuni"},      {How::Click, "OptISconst"},  {How::Click, "optPconst"},
      {How::Uncheck, "OptISconst"}, {How::Uncheck, "optPconst"}, {How::Check, "optPexpcon"},
      {How::Click, "optISuni"},
  };
  EXPECT_EQ(window_->Run().IntervalDistribution(), Distribution::Constant);
  EXPECT_EQ(window_->Run().SizeDistribution(), Distribution::Constant);
  for (const auto& step : steps) {
    SCOPED_TRACE(step.option);
    auto* option = Get<QRadioButton>(step.option);
    switch (step.how) {
      case How::Click:
        QTest::mouseClick(option, Qt::LeftButton);
        break;
      case How::Check:
        option->setChecked(true);
        break;
      case How::Uncheck:
        // A group left with nothing selected, which only the program itself can do.
        option->setAutoExclusive(false);
        option->setChecked(false);
        option->setAutoExclusive(true);
        break;
    }
    // What the run will draw from, and what the window reads off its buttons.
    const Distribution interval = selected("OptISconst", "optISuni", "optISexpcon");
    const Distribution size = selected("optPconst", "optPuni", "optPexpcon");
    EXPECT_EQ(window_->Run().IntervalDistribution(), interval);
    EXPECT_EQ(window_->Run().SizeDistribution(), size);
    EXPECT_EQ(display->IntervalDistribution(), interval);
    EXPECT_EQ(display->SizeDistribution(), size);
  }
  EXPECT_EQ(window_->Run().IntervalDistribution(), Distribution::Uniform);
  EXPECT_EQ(window_->Run().SizeDistribution(), Distribution::Exponential);
}

// The option clicked in each frame is the one the run draws from: the constant boxes hold a minute
// and 8 bytes, the others a few ms and sizes of their own, so a run of three ends within seconds,
// with its sizes, only if both clicks reached it.
TEST_F(WindowRunTest, ARunUsesTheOptionsClicked) {
  for (const auto& [box, text] :
       {std::pair{"txtTotalPackets", "3"}, std::pair{"txtISconst", "60000"},
        std::pair{"txtUniTfrom", "1"}, std::pair{"txtUniTto", "2"}, std::pair{"txtISexp", "1"},
        std::pair{"txtPconst", "8"}, std::pair{"txtUniPfrom", "20"}, std::pair{"txtUniPto", "20"},
        std::pair{"txtPexp", "0"}, std::pair{"txtExpPConst", "30"}}) {
    Get<QLineEdit>(box)->setText(QString::fromUtf8(text));
  }
  const struct {
    const char* interval;
    const char* size;
    Distribution intervalDrawn;
    int bytes;
  } cases[] = {
      {"optISuni", "optPuni", Distribution::Uniform, 20},
      {"optISexpcon", "optPexpcon", Distribution::Exponential, 30},
      {"optISuni", "optPconst", Distribution::Uniform, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.interval) + ", " + c.size);
    QTest::mouseClick(Get<QRadioButton>(c.interval), Qt::LeftButton);
    QTest::mouseClick(Get<QRadioButton>(c.size), Qt::LeftButton);
    EXPECT_EQ(window_->Run().IntervalDistribution(), c.intervalDrawn);
    Click("btnStartTx");
    ASSERT_TRUE(WaitForEnd(5000)) << "still waiting out the constant minute";
    EXPECT_EQ(ReceivedSizes(), std::vector<int>(3, c.bytes));
    EXPECT_TRUE(messages_.texts.isEmpty()) << messages_.texts.join(u'\n').toStdString();
  }
}

TEST_F(WindowRunTest, AverageBoxShowsEachAverageWhateverItHeldBefore) {
  auto* display = window_->findChild<WindowRunDisplay*>();
  ASSERT_NE(display, nullptr);
  auto* box = Get<QLineEdit>("txtTimeOut");
  const struct {
    const char* typed;  // what the box holds first; nullptr: what the previous step left
    const char* shown;
  } steps[] = {
      {"7", "7"},
      {"abc", "0"},
      {nullptr, "0"},
      {nullptr, "12"},
      {"12 ", "12"},
      {"-5", "-5"},
      {"", "0"},
      {"0", "\xC3\xA9"},
      {nullptr, "\xC3\xA9"},
      {"2147483647", "-2147483648"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.shown);
    if (step.typed != nullptr)
      box->setText(QString::fromUtf8(step.typed));
    display->ShowAverage(step.shown);
    EXPECT_EQ(box->text(), QString::fromUtf8(step.shown));
  }
}

TEST_F(WindowRunTest, FailedStartShowsOneMessageAndStartsNothing) {
  Get<QLineEdit>("txtTotalPackets")->setText(QStringLiteral("abc"));
  Click("btnStartTx");
  EXPECT_EQ(messages_.texts,
            QStringList{QStringLiteral("Total Packets \"abc\" is not a number (13)")});
  EXPECT_FALSE(Get<TickTimer>("Timer1")->Enabled());
  EXPECT_EQ(Get<StatusLamp>("lblConst")->BackColor(), 0x000080u);
  EXPECT_FALSE(Get<QPushButton>("btnPause")->isVisibleTo(window_.get()));
  EXPECT_FALSE(Get<FloatProgressBar>("ProgressBar1")->Visible());
}

TEST_F(WindowRunTest, EmptiedBoxDuringARunBringsOneMessageAndTheRunGoesOnOnceFixed) {
  OpenActiveAgain();
  Get<QLineEdit>("txtTotalPackets")->setText(QStringLiteral("4"));
  Get<QLineEdit>("txtISconst")->setText(QStringLiteral("100"));
  Click("btnStartTx");
  ASSERT_TRUE(receiver_.Next());
  auto* fill = Get<QLineEdit>("txtPacketFill");
  fill->clear();
  PressEnter(fill);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window_->Run().FailedTicks() >= 3; }, 10000));
  // The design's text, and under it the step, the box and its text, and the number.
  EXPECT_EQ(messages_.texts, QStringList{QStringLiteral(
                                 "Your favorite error is 5\n\nNothing sent: the packet failed: "
                                 "Packet Fill \"\": the fill character is empty (5)")});
  EXPECT_EQ(Get<StatusLamp>("lblConst")->BackColor(), 0x00B0FFu);  // amber: failing
  EXPECT_FALSE(Get<StatusLamp>("lblConst")->toolTip().isEmpty());
  fill->setText(QStringLiteral("F"));
  PressEnter(fill);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(static_cast<int>(ReceivedSizes().size()), 3);
}

// The wiring of an edit: an interval bound typed mid-run reaches the run, and the run goes on with
// the seeded sizes, each taking every second number of the seed's sequence (interval, size,
// interval, size). That an edit draws nothing, whenever it comes, is the run's rule, proven on the
// run rig (ReschedulingDrawsNothing); the run is unlimited here, so the edit comes mid-run however
// slow the machine.
TEST_F(WindowRunTest, AnIntervalBoundTypedMidRunReachesTheRunAndLeavesTheSeededSizesAlone) {
  OpenActiveAgain();
  Get<QLineEdit>("txtTotalPackets")->setText(QStringLiteral("-1"));
  Get<QLineEdit>("txtUniTfrom")->setText(QStringLiteral("3"));
  Get<QLineEdit>("txtUniTto")->setText(QStringLiteral("5"));
  QTest::mouseClick(Get<QRadioButton>("optISuni"), Qt::LeftButton);
  QTest::mouseClick(Get<QRadioButton>("optPuni"), Qt::LeftButton);
  Click("btnStartTx");
  std::vector<int> sizes;
  const auto receive = [&](int count) {
    for (int i = 0; i < count; ++i) {
      const auto datagram = receiver_.Next();
      ASSERT_TRUE(datagram);
      sizes.push_back(static_cast<int>(datagram->data().size()));
    }
  };
  receive(10);
  auto* to = Get<QLineEdit>("txtUniTto");
  TypeOver(to, QStringLiteral("6"));
  PressEnter(to);
  EXPECT_EQ(window_->Run().Committed(Box::UniTto), "6");
  receive(30);
  Click("btnEndTx");

  std::vector<int> alone;
  const std::vector<float> draws = seeded::Draws("25", 80);
  for (std::size_t i = 1; i < draws.size(); i += 2)  // the sizes' draws
    alone.push_back(seeded::Uniform(1, 50, draws[i]));
  EXPECT_EQ(sizes, alone);
  EXPECT_TRUE(messages_.texts.isEmpty());
}

// ---- Diagnostics -------------------------------------------------------------------------------

std::vector<float> Numbers(const QString& line) {
  std::vector<float> numbers;
  for (const QString& word : line.split(u' ', Qt::SkipEmptyParts)) {
    numbers.push_back(TextToSingle(word.toStdString()));
  }
  return numbers;
}

TEST_F(WindowRunTest, PreviewShowsTheDrawsARunThenUses) {
  auto* out = Get<QLineEdit>("txtRandOut");
  out->setText(QStringLiteral("typed by the user"));
  Click("btnGenerateNumbers");
  const QString line = out->text();
  EXPECT_TRUE(line.startsWith(u' '));
  EXPECT_EQ(out->cursorPosition(), 0);  // the first numbers show, not the end
  const auto preview = Numbers(line);
  ASSERT_EQ(preview.size(), 10u);

  Get<QLineEdit>("txtTotalPackets")->setText(QStringLiteral("10"));
  Get<QLineEdit>("txtISconst")->setText(QStringLiteral("2"));
  Get<QRadioButton>("optPuni")->setChecked(true);
  Click("btnStartTx");
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(ReceivedSizes(), seeded::UniformOf(1, 50, preview));

  Click("btnGenerateNumbers");
  EXPECT_EQ(out->text(), line);  // same seed text, same line
}

// The wiring: the preview and the run draw from the one source, so a preview clicked during a run
// moves the run on to the eleventh draw (the rule on the run rig: diagnostics_test). The first tick
// comes at once and the next a minute later, so the click lands between the two on any machine;
// the interval then set to 0 brings the rest at once.
TEST_F(WindowRunTest, PreviewDuringARunDrawsFromTheRunsSource) {
  Get<QLineEdit>("txtTotalPackets")->setText(QStringLiteral("3"));
  Get<QLineEdit>("txtISconst")->setText(QStringLiteral("60000"));
  Get<QRadioButton>("optPuni")->setChecked(true);
  Click("btnStartTx");
  ASSERT_TRUE(receiver_.Next());  // the first tick used draw 1
  Click("btnGenerateNumbers");    // reseeds and takes draws 1 to 10
  auto* interval = Get<QLineEdit>("txtISconst");
  interval->setText(QStringLiteral("0"));
  PressEnter(interval);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(ReceivedSizes(), seeded::UniformOf(1, 50, seeded::Draws("25", 2, 10)));
}

TEST_F(WindowRunTest, PreviewWithNoNumberSeedShowsOneMessageAndAnEmptyBox) {
  auto* out = Get<QLineEdit>("txtRandOut");
  out->setText(QStringLiteral("kept"));
  Get<QLineEdit>("txtSeed")->setText(QStringLiteral("abc"));
  Click("btnGenerateNumbers");
  EXPECT_EQ(messages_.texts,
            QStringList{QStringLiteral("Random Number Seed \"abc\" is not a number (13)")});
  EXPECT_EQ(out->text(), QString());  // cleared first, as a preview always is
}

TEST_F(WindowRunTest, SeedBoxesMirrorEachOther) {
  Get<QLineEdit>("txtRndSeed")->setText(QStringLiteral("-0.5"));
  EXPECT_EQ(Get<QLineEdit>("txtSeed")->text(), QStringLiteral("-0.5"));
  Click("btnGenerateNumbers");
  const QString fromHalf = Get<QLineEdit>("txtRandOut")->text();
  Get<QLineEdit>("txtSeed")->setText(QStringLiteral("-1"));
  EXPECT_EQ(Get<QLineEdit>("txtRndSeed")->text(), QStringLiteral("-1"));
  Click("btnGenerateNumbers");
  EXPECT_EQ(Get<QLineEdit>("txtRandOut")->text(), fromHalf);
}

TEST_F(WindowRunTest, GetTimingShowsWholeMilliseconds) {
  Click("btnGetTime");
  bool ok = false;
  const long long ms = Get<QLineEdit>("txtNow")->text().toLongLong(&ok);
  EXPECT_TRUE(ok) << Get<QLineEdit>("txtNow")->text().toStdString();
  EXPECT_GE(ms, 0);
}

}  // namespace
}  // namespace tolvex
