// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader finds in the window, read through QAccessible as one would.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QGroupBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "app/float_progress_bar.h"
#include "app/spin_button.h"
#include "app/status_lamp.h"
#include "app/window_layout.h"
#include "app/window_run_display.h"
#include "tests/window_fixture.h"
#include "timer/tick_timer.h"

namespace tolvex {
namespace {

QAccessibleInterface* Accessible(QObject* object) {
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(object);
  EXPECT_NE(node, nullptr) << object->objectName().toStdString();
  return node;
}

QString NameOf(QObject* object) {
  QAccessibleInterface* node = Accessible(object);
  return node != nullptr ? node->text(QAccessible::Name) : QString();
}

QString DescriptionOf(QObject* object) {
  QAccessibleInterface* node = Accessible(object);
  return node != nullptr ? node->text(QAccessible::Description) : QString();
}

// ---- The tree ----------------------------------------------------------------------------------

struct Found {
  QAccessibleInterface* node;
  QString where;  // object names from the window down, for failure messages
};

// Every node under node, depth first, as a screen reader's review walks them.
void Walk(QAccessibleInterface* node, const QString& where, int depth, std::vector<Found>& found) {
  // The window's controls lie at most two below it; far deeper is a cycle.
  ASSERT_LT(depth, 8) << where.toStdString();
  found.push_back({node, where});
  for (int i = 0; i < node->childCount(); ++i) {
    QAccessibleInterface* child = node->child(i);
    ASSERT_NE(child, nullptr) << where.toStdString() << " child " << i;
    const QString name = child->object() != nullptr ? child->object()->objectName() : QString();
    Walk(child, where + u'/' + name, depth + 1, found);
  }
}

// A control is what a person acts on or reads a value from: whatever takes the focus, and buttons,
// boxes, option groups and bars that do not (the spin arrows, the progress bar, the frames).
bool IsControl(QAccessibleInterface* node) {
  if (node->state().focusable)
    return true;
  switch (node->role()) {
    case QAccessible::PushButton:
    case QAccessible::RadioButton:
    case QAccessible::CheckBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::ProgressBar:
    case QAccessible::Grouping:
      return true;
    default:
      return false;
  }
}

using AccessibilityTest = WindowTest;

TEST_F(AccessibilityTest, EveryControlHasANameOfItsOwn) {
  MainWindow& window = Open();
  std::vector<Found> found;
  Walk(Accessible(&window), window.objectName(), 0, found);

  std::map<QString, QString> owners;  // name -> where it was found first
  std::set<QObject*> reached;
  for (const Found& f : found) {
    reached.insert(f.node->object());
    if (!IsControl(f.node))
      continue;
    SCOPED_TRACE(f.where.toStdString());
    const QString name = f.node->text(QAccessible::Name);
    if (name.trimmed().isEmpty()) {
      ADD_FAILURE() << "no name";
      continue;
    }
    const auto [owner, fresh] = owners.emplace(name, f.where);
    EXPECT_TRUE(fresh) << '"' << name.toStdString() << "\" also names "
                       << owner->second.toStdString();
  }

  // The walk saw every control the window has, hidden ones included, so the checks above covered
  // them all.
  std::vector<QWidget*> controls;
  for (QWidget* w : window.findChildren<QLineEdit*>())
    controls.push_back(w);
  for (QWidget* w : window.findChildren<QAbstractButton*>())
    controls.push_back(w);
  for (QWidget* w : window.findChildren<QGroupBox*>())
    controls.push_back(w);
  for (QWidget* w : window.findChildren<QProgressBar*>())
    controls.push_back(w);
  ASSERT_FALSE(controls.empty());
  for (QWidget* control : controls) {
    EXPECT_EQ(reached.count(control), 1u) << control->parentWidget()->objectName().toStdString()
                                          << '/' << control->objectName().toStdString();
  }
}

TEST_F(AccessibilityTest, RepeatedCaptionsAreToldApartAndOutputBoxesSayWhatTheyShow) {
  struct Case {
    const char* control;
    const char* name;
    const char* description;  // nullptr: none
  };
  const Case cases[] = {
      // The two "+ Constant:" boxes.
      {"txtExpTconst", "Exponential distribution, inter-send time, constant (ms)",
       "Added to each drawn inter-send time"},
      {"txtExpPConst", "Exponential distribution, packet size, constant (bytes)",
       "Added to each drawn packet size"},
      // "from" in two rows.
      {"txtUniPfrom", "Uniform distribution, packet size from (bytes)", nullptr},
      // Two "Random Number Seed:" boxes.
      {"txtRndSeed", "Random number seed", "Seeds every run; the same seed as the diagnostics box"},
      {"txtSeed", "Random number seed (diagnostics)",
       "Seeds Generate Numbers and every run; the same seed as the box under the remote port"},
      {"txtTotalPackets", "Total packets", "Less than 0 for an unlimited stream"},
      // Output boxes.
      {"txtRandOut", "Generated random numbers",
       "The seed's first ten draws, from Generate Numbers"},
      {"txtNow", "Counting loop time (ms)", "Measured by Get Timing"},
      {"txtTimeOut", "Actual average inter-send time (ms)", "Measured during a run"},
      // "Constant" in both frames, and the frames themselves.
      {"OptISconst", "Inter-send time distribution, constant", nullptr},
      {"frmP", "Packet size distribution", nullptr},
      // A button whose caption says it all.
      {"btnStartTx", "Start Transmission", nullptr},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    QWidget* control = Get(c.control);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(NameOf(control).toStdString(), c.name);
    EXPECT_EQ(DescriptionOf(control).toStdString(), c.description ? c.description : "");
  }
}

TEST_F(AccessibilityTest, SpinArrowsAndTheBarAreNamedAfterWhatTheyServe) {
  MainWindow& window = Open();
  auto* spin = Get<SpinButton>("UpDown4");
  ASSERT_NE(spin, nullptr);
  EXPECT_EQ(NameOf(spin->UpArrow()),
            QStringLiteral("Increase: Exponential distribution, inter-send time mean (ms)"));
  EXPECT_EQ(NameOf(spin->DownArrow()),
            QStringLiteral("Decrease: Exponential distribution, inter-send time mean (ms)"));
  const auto spins = window.findChildren<SpinButton*>();
  EXPECT_EQ(spins.size(), 4);
  for (SpinButton* each : spins) {
    SCOPED_TRACE(each->objectName().toStdString());
    ASSERT_NE(each->Buddy(), nullptr);
    EXPECT_EQ(NameOf(each->UpArrow()), QStringLiteral("Increase: ") + NameOf(each->Buddy()));
    EXPECT_EQ(NameOf(each->DownArrow()), QStringLiteral("Decrease: ") + NameOf(each->Buddy()));
  }

  auto* bar = Get<FloatProgressBar>("ProgressBar1")->findChild<QProgressBar*>();
  ASSERT_NE(bar, nullptr);
  QAccessibleInterface* node = Accessible(bar);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->role(), QAccessible::ProgressBar);
  EXPECT_EQ(node->text(QAccessible::Name),
            QStringLiteral("Transmission progress (datagrams sent)"));
  EXPECT_EQ(node->text(QAccessible::Description), QStringLiteral("0 of 100"));
}

// ---- Boxes that wait to be applied -------------------------------------------------------------

TEST_F(AccessibilityTest, PendingAndRefusedBoxesSaySoAfterTheirOwnDescription) {
  OpenActive();
  auto* total = Get<QLineEdit>("txtTotalPackets");
  const QString own = QStringLiteral("Less than 0 for an unlimited stream");
  TypeOver(total, QStringLiteral("5"));
  EXPECT_TRUE(DescriptionOf(total).startsWith(own + QStringLiteral(". Not applied yet: \"100\"")))
      << DescriptionOf(total).toStdString();
  PressEnter(total);
  EXPECT_EQ(DescriptionOf(total), own);

  auto* port = Get<QLineEdit>("txtRemotePort");
  PasteOver(port, QStringLiteral("abc"));
  PressEnter(port);
  EXPECT_EQ(DescriptionOf(port), QStringLiteral("\"abc\" is not a number; still sending to 30"));
  PasteOver(port, QStringLiteral("31"));
  PressEnter(port);
  EXPECT_EQ(DescriptionOf(port), QString());
}

// ---- The lamp ----------------------------------------------------------------------------------

TEST(LampAccessibilityTest, TheLampIsNamedForEveryRunState) {
  QWidget window;
  const layout::Widgets ui = layout::CreateControls(window);
  RecordingSink recorded;
  MessageGate messages(recorded);
  WindowRunDisplay ports(ui, messages, nullptr);
  EXPECT_EQ(NameOf(ui.lblConst), QStringLiteral("Stopped"));  // as the window opens

  const struct {
    RunState state;
    const char* name;
  } cases[] = {
      {RunState::Running, "Sending"},
      {RunState::Failing, "Failing"},
      {RunState::Waiting, "Waiting for the remote host's address"},
      {RunState::Paused, "Paused"},
      {RunState::Stopped, "Stopped"},
  };
  for (const auto& c : cases) {
    ports.ShowState(c.state);
    EXPECT_EQ(NameOf(ui.lblConst).toStdString(), c.name);
  }
  // Reports of datagrams undelivered: said in the name as the lamp shows them, and gone with them.
  ports.ShowUndelivered(true);
  EXPECT_EQ(NameOf(ui.lblConst).toStdString(),
            "Stopped; the network reports datagrams undelivered");
  EXPECT_EQ(ui.lblConst->BackColor(), 0x00B0FFu);
  ports.ShowUndelivered(false);
  EXPECT_EQ(NameOf(ui.lblConst).toStdString(), "Stopped");
  EXPECT_EQ(ui.lblConst->BackColor(), 0x000080u);
}

class RunAccessibilityTest : public WindowTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(receiver_.Bound());
    Open();
    Get<QLineEdit>("txtRemotePort")->setText(QString::number(receiver_.Port()));
  }

  void Click(const char* button) { QTest::mouseClick(Get<QPushButton>(button), Qt::LeftButton); }
  QString Lamp() { return NameOf(Get<StatusLamp>("lblConst")); }
  QString Progress() {
    return DescriptionOf(Get<FloatProgressBar>("ProgressBar1")->findChild<QProgressBar*>());
  }
  bool WaitForEnd() {
    return QTest::qWaitFor([&] { return !Get<TickTimer>("Timer1")->Enabled(); }, 10000);
  }

  Receiver receiver_;
};

TEST_F(RunAccessibilityTest, LampAndBarFollowARunThroughPauseToItsEnd) {
  Get<QLineEdit>("txtTotalPackets")->setText(QStringLiteral("40"));
  Get<QLineEdit>("txtISconst")->setText(QStringLiteral("5"));
  EXPECT_EQ(Lamp(), QStringLiteral("Stopped"));

  Click("btnStartTx");
  EXPECT_EQ(Lamp(), QStringLiteral("Sending"));
  ASSERT_TRUE(receiver_.Next());
  Click("btnPause");
  EXPECT_EQ(Lamp(), QStringLiteral("Paused"));
  // 40 datagrams over a bar 105 pixels wide: every datagram moves the picture, so the description
  // is exact.
  const float sent = Get<FloatProgressBar>("ProgressBar1")->Value();
  EXPECT_GE(sent, 1.0f);
  EXPECT_EQ(Progress(), QStringLiteral("%1 of 40").arg(static_cast<int>(sent)));

  Click("btnResume");
  EXPECT_EQ(Lamp(), QStringLiteral("Sending"));
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(Lamp(), QStringLiteral("Stopped"));
  EXPECT_EQ(Progress(), QStringLiteral("40 of 40"));
}

TEST_F(RunAccessibilityTest, LampSaysWhenTheRunWaitsForTheRemoteHostsAddress) {
  Get<QLineEdit>("txtTotalPackets")->setText(QStringLiteral("-1"));
  Get<QLineEdit>("txtRemoteHost")->setText(QStringLiteral("receiver.test"));
  Click("btnStartTx");  // commits the host first, which starts its lookup
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Lamp() == QStringLiteral("Waiting for the remote host's address"); }, 2000))
      << Lamp().toStdString();
  // What stops it is the lamp's description, as it is its tooltip.
  EXPECT_TRUE(DescriptionOf(Get<StatusLamp>("lblConst")).startsWith(QStringLiteral("Waiting")));

  resolver_->names[QStringLiteral("receiver.test")] = QHostAddress(QHostAddress::LocalHost);
  resolver_->AnswerAll();
  EXPECT_EQ(Lamp(), QStringLiteral("Sending"));
  ASSERT_TRUE(receiver_.Next());
  Click("btnEndTx");
  EXPECT_EQ(Lamp(), QStringLiteral("Stopped"));
}

// ---- The progress bar on its own ---------------------------------------------------------------

TEST(FloatProgressBarAccessibilityTest, DescribesValueOfMaxAndShowsTheFraction) {
  struct Case {
    float min, max, value;
    const char* description;
  };
  const Case cases[] = {
      {0.0f, 100.0f, 37.0f, "37 of 100"},
      {0.0f, 2.6f, 1.3f, "1.3 of 2.6"},
      {0.0f, 100.0f, 150.0f, "150 of 100"},  // beyond Max: the bar is full, the text says so
      {10.0f, 20.0f, 15.0f, "15 of 10 to 20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    FloatProgressBar bar;
    bar.resize(100, 17);
    bar.SetValue(c.value);
    bar.SetMin(c.min);
    bar.SetMax(c.max);
    QAccessibleInterface* node = Accessible(bar.findChild<QProgressBar*>());
    ASSERT_NE(node, nullptr);
    // Not the Qt bar's steps, which are pixels.
    EXPECT_EQ(node->text(QAccessible::Value).toStdString(), c.description);
    EXPECT_EQ(node->text(QAccessible::Description).toStdString(), c.description);
    // What a screen reader reads as a percentage: the fraction the bar shows, to the pixel.
    QAccessibleValueInterface* value = node->valueInterface();
    ASSERT_NE(value, nullptr);
    const double shown = (value->currentValue().toDouble() - value->minimumValue().toDouble()) /
                         (value->maximumValue().toDouble() - value->minimumValue().toDouble());
    const double fraction =
        std::clamp((static_cast<double>(c.value) - c.min) / (c.max - c.min), 0.0, 1.0);
    EXPECT_NEAR(shown, fraction, 0.01);
  }
}

TEST(FloatProgressBarAccessibilityTest, TextIsExactAtEveryValueThoughThePictureMovesByPixels) {
  FloatProgressBar bar;
  bar.resize(105, 17);
  bar.SetAccessibleName(QStringLiteral("Sent"));
  QAccessibleInterface* node = Accessible(bar.findChild<QProgressBar*>());
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Sent"));

  // A new range with the picture unchanged (empty before and after) is told at once.
  bar.SetMax(5000.0f);
  EXPECT_EQ(node->text(QAccessible::Value), QStringLiteral("0 of 5000"));

  // 5000 values over 105 pixels: most values leave the picture as it was, and the last pixel fills
  // before the last value.
  int wrong = 0;
  for (int i = 1; i <= 5000; ++i) {
    bar.SetMin(0.0f);  // as the window does on every send
    bar.SetMax(5000.0f);
    bar.SetValue(static_cast<float>(i));
    const QString expected = QStringLiteral("%1 of 5000").arg(i);
    for (const QAccessible::Text type : {QAccessible::Value, QAccessible::Description}) {
      if (node->text(type) != expected && wrong++ == 0)
        ADD_FAILURE() << "at " << i << ": " << node->text(type).toStdString();
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace tolvex
