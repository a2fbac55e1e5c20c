// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <QUdpSocket>
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/box_commits.h"
#include "app/float_progress_bar.h"
#include "app/main_window.h"
#include "app/message_sink.h"
#include "app/spin_button.h"
#include "app/status_lamp.h"
#include "app/window_layout.h"
#include "tests/window_fixture.h"
#include "timer/tick_timer.h"
#include "traffic/error.h"

namespace tolvex {
namespace {

// ---- Layout ------------------------------------------------------------------------------------

using layout::Kind;

// The caption a person reads on the control, or nothing when its kind shows none.
std::optional<QString> CaptionOf(QWidget* widget, Kind kind) {
  // The caption comes from whichever Qt accessor holds it for that kind: a lamp is read through
  // QLabel like a plain label, a frame through its group box title, and a line, spin button or
  // progress bar yields nullopt so callers skip the comparison.
  switch (kind) {
    case Kind::Label:
    case Kind::Lamp:
      return qobject_cast<QLabel*>(widget)->text();
    case Kind::TextBox:
      return qobject_cast<QLineEdit*>(widget)->text();
    case Kind::Button:
    case Kind::OptionButton:
      return qobject_cast<QAbstractButton*>(widget)->text();
    case Kind::Frame:
      return qobject_cast<QGroupBox*>(widget)->title();
    case Kind::Line:
    case Kind::SpinButton:
    case Kind::ProgressBar:
      return std::nullopt;
  }
  // Reached only for a value outside the kinds listed above, and then treated like a kind without
  // a caption.
  return std::nullopt;
}

// Tells whether a widget was built as the given layout kind by trying the matching cast, so one
// wrong class fails the table test with its class name.
bool IsKind(QWidget* widget, Kind kind) {
  switch (kind) {
    case Kind::Label:
      // A status lamp also casts to QLabel, as CaptionOf relies on, so a plain label must exclude
      // the lamp or every lamp would pass as a label too.
      return qobject_cast<QLabel*>(widget) != nullptr &&
             qobject_cast<StatusLamp*>(widget) == nullptr;
    case Kind::TextBox:
      return qobject_cast<QLineEdit*>(widget) != nullptr;
    case Kind::Button:
      return qobject_cast<QPushButton*>(widget) != nullptr;
    case Kind::OptionButton:
      return qobject_cast<QRadioButton*>(widget) != nullptr;
    case Kind::Frame:
      return qobject_cast<QGroupBox*>(widget) != nullptr;
    case Kind::Line: {
      auto* line = qobject_cast<QFrame*>(widget);
      // Any QFrame casts here, including group boxes, so only the horizontal-line shape marks a
      // divider.
      return line != nullptr && line->frameShape() == QFrame::HLine;
    }
    case Kind::SpinButton:
      return qobject_cast<SpinButton*>(widget) != nullptr;
    case Kind::ProgressBar:
      return qobject_cast<FloatProgressBar*>(widget) != nullptr;
    case Kind::Lamp:
      return qobject_cast<StatusLamp*>(widget) != nullptr;
  }
  return false;
}

// Walks the control table once and checks, for each entry, that exactly one widget of that name
// exists, that it has the table's kind, that its caption matches, and that it is nested in a frame
// exactly when the table names one.
TEST_F(WindowTest, EveryControlOfTheTableIsMadeWithItsKindAndCaption) {
  MainWindow& window = Open();
  for (const layout::Control& c : layout::Controls()) {
    SCOPED_TRACE(c.name);
    // findChildren searches the whole tree, so controls inside a frame are found too, and a
    // duplicate name anywhere gives a count above one.
    const auto found = window.findChildren<QWidget*>(QString::fromUtf8(c.name));
    ASSERT_EQ(found.size(), 1);
    QWidget* widget = found.front();
    EXPECT_TRUE(IsKind(widget, c.kind)) << widget->metaObject()->className();
    // The load shows the port it bound, which is 5000 only when that port is free.
    const bool loadSetsIt = widget->objectName() == QStringLiteral("txtLocalPort");
    // The caption check is skipped for txtLocalPort because the load writes the bound port there,
    // which can differ from the table's caption when 5000 is taken.
    if (const auto caption = CaptionOf(widget, c.kind); caption && !loadSetsIt) {
      EXPECT_EQ(caption->toStdString(), c.caption);
    }
    // Controls with no frame in the table must be direct children of the window; those with a
    // frame hang one level lower, inside their group box.
    EXPECT_EQ(widget->parentWidget() == &window, c.frame == nullptr);
  }
}

// The design's places and sizes in twips, written down here apart from the table that builds the
// window, so a control moved in that table fails here. Lines run from left, top across width.
struct DesignPlace {
  // Coordinates of options inside frmIS and frmP are relative to their frame, not to the window,
  // matching the widget positions Qt reports.
  const char* name;
  int left, top, width, height;
  // For these only the position is compared; the size must equal the widget's own sizeHint.
  bool autoSize = false;  // a label sized to its caption
};
// clang-format off
constexpr DesignPlace kDesignPlaces[] = {
    {"Label1", 0, 96, 1452, 204},
    {"txtRemoteHost", 1560, 0, 1335, 285},
    {"Label2", 480, 384, 972, 204},
    {"txtRemotePort", 1560, 360, 1335, 285},
    {"Label16", 0, 864, 1704, 192, true},
    {"txtRndSeed", 1800, 810, 1095, 285},
    {"Label4", 3072, 96, 924, 192, true},
    {"txtPacketFill", 4200, 0, 180, 285},
    {"Label17", 3072, 384, 1032, 192, true},
    {"txtTotalPackets", 4200, 330, 975, 285},
    {"Label18", 5184, 384, 996, 192, true},
    {"Line5", 0, 1440, 7776, 0},
    {"Label11", 0, 1536, 2148, 240, true},
    {"Label3", 2520, 1560, 1095, 255},
    {"txtData", 3720, 1560, 2775, 285},
    {"btnSend", 6720, 1560, 972, 255},
    {"Line1", 0, 1921, 7776, 0},
    {"Label8", 0, 2016, 1944, 240, true},
    {"Label5", 2304, 2136, 1416, 192, true},
    {"txtPconst", 3912, 2064, 735, 285},
    {"UpDown1", 4632, 2064, 240, 252},
    {"Label6", 2304, 2520, 1488, 192, true},
    {"txtISconst", 3912, 2400, 735, 285},
    {"UpDown2", 4632, 2424, 240, 252},
    {"Line2", 0, 2881, 7776, 0},
    {"Label10", 0, 3000, 1935, 300},
    {"Label12", 2352, 3168, 1812, 252, true},
    {"txtUniPfrom", 4392, 3120, 735, 285},
    {"Label13", 5352, 3168, 252, 252},
    {"txtUniPto", 5712, 3120, 735, 285},
    {"Label14", 2352, 3576, 1872, 192, true},
    {"txtUniTfrom", 4392, 3480, 735, 285},
    {"Label15", 5376, 3552, 252, 252},
    {"txtUniTto", 5712, 3480, 735, 285},
    {"Line3", 0, 3961, 7776, 0},
    {"Label20", 0, 4080, 2085, 240, true},
    {"Label21", 2688, 4128, 1824, 192, true},
    {"txtPexp", 4680, 4104, 735, 285},
    {"UpDown3", 5400, 4104, 240, 252},
    {"Label23", 5856, 4128, 780, 192, true},
    {"txtExpPConst", 6720, 4128, 876, 300},
    {"Label22", 2592, 4560, 1932, 192, true},
    {"txtISexp", 4680, 4560, 735, 285},
    {"UpDown4", 5400, 4560, 240, 252},
    {"Label24", 5856, 4608, 780, 192, true},
    {"txtExpTconst", 6720, 4512, 876, 288},
    {"Line7", 0, 4922, 7800, 0},
    {"Label9", 96, 5040, 1656, 240, true},
    {"Label7", 2496, 5136, 1716, 192, true},
    {"txtSeed", 4416, 5040, 876, 300},
    {"btnGenerateNumbers", 5760, 5040, 1836, 300},
    {"txtRandOut", 864, 5424, 6732, 288},
    {"btnGetTime", 96, 5820, 1356, 300},
    {"txtNow", 1536, 5820, 1452, 300},
    {"Label25", 5760, 5856, 756, 192, true},
    {"txtLocalPort", 6624, 5760, 972, 300},
    {"Line6", 96, 6242, 7800, 0},
    {"Label19", 96, 6384, 828, 192, true},
    {"frmIS", 1056, 6264, 2028, 1452},
    {"OptISconst", 240, 360, 1095, 195},
    {"optISuni", 240, 600, 1215, 255},
    {"optISexpcon", 240, 864, 1695, 444},
    {"frmP", 3216, 6264, 1932, 1452},
    {"optPconst", 240, 360, 972, 255},
    {"optPuni", 240, 600, 972, 255},
    {"optPexpcon", 240, 864, 1575, 444},
    {"btnStartTx", 5616, 6336, 1956, 375},
    {"ProgressBar1", 5568, 6816, 1572, 252},
    {"lblConst", 7200, 6816, 252, 252},
    {"btnEndTx", 5568, 7200, 1956, 375},
    {"btnPause", 6528, 7680, 972, 300},
    {"btnResume", 6528, 7680, 972, 300},
    {"Label26", 0, 7872, 1596, 192, true},
    {"txtNumSamples", 1728, 7776, 492, 300},
    {"Label28", 0, 8160, 2616, 192, true},
    {"txtTimeOut", 2784, 8064, 1644, 300},
};
// clang-format on

TEST_F(WindowTest, EveryControlStandsWhereTheDesignPutsIt) {
  // The size check makes the design list and the control table cover the same number of controls,
  // so a control added to one and not the other fails.
  Open();
  ASSERT_EQ(std::size(kDesignPlaces), layout::Controls().size());
  for (const DesignPlace& d : kDesignPlaces) {
    SCOPED_TRACE(d.name);
    QWidget* widget = Get(d.name);
    ASSERT_NE(widget, nullptr);
    // Positions are compared in pixels after the same conversion the window uses, so a twip value
    // that moved by less than a pixel still passes.
    EXPECT_EQ(widget->pos(), QPoint(Px(d.left), Px(d.top)));
    if (d.height == 0) {
      // A line is checked by its right end only; its height comes from the frame style and is
      // tested separately.
      EXPECT_EQ(widget->geometry().right() + 1, Px(d.left + d.width));  // a line
    } else if (d.autoSize) {
      // Sized to the caption in the font at hand, so nothing of it is cut off.
      EXPECT_EQ(widget->size(), widget->sizeHint());
    } else {
      // Fixed-size controls must match the design width and height exactly after conversion.
      EXPECT_EQ(widget->size(), QSize(Px(d.width), Px(d.height)));
    }
  }
}

// Each control's geometry, which Qt gives in its parent's coordinates, must fit inside the
// parent's rect, whether that parent is the window or a frame.
TEST_F(WindowTest, EveryControlLiesWithinItsContainer) {
  Open();
  for (const layout::Control& c : layout::Controls()) {
    SCOPED_TRACE(c.name);
    auto* widget = Get(c.name);
    // rect() starts at 0,0, so it is the parent's own area, matching the coordinate system of
    // geometry().
    QRect container = widget->parentWidget()->rect();
    // The design draws the last divider a little past the right edge, where it is cut off.
    if (c.kind == Kind::Line)
      container.setRight(std::numeric_limits<int>::max());
    EXPECT_TRUE(container.contains(widget->geometry()))
        << widget->geometry().x() << "," << widget->geometry().y() << " "
        << widget->geometry().width() << "x" << widget->geometry().height();
  }
}

// The overlaps the design has: Pause and Resume take turns in one spot, each spin button sits on
// its box's edge, and the first two size options touch by a pixel.
bool OverlapByDesign(const QString& a, const QString& b) {
  // Each pair is listed once; the lookup below accepts either order, so the caller can pass the
  // two names as they come from the table.
  const std::pair<const char*, const char*> pairs[] = {
      {"btnPause", "btnResume"}, {"txtPconst", "UpDown1"}, {"txtISconst", "UpDown2"},
      {"txtPexp", "UpDown3"},    {"txtISexp", "UpDown4"},  {"optPconst", "optPuni"},
  };
  for (const auto& [first, second] : pairs) {
    // Comparing against QLatin1String avoids building a QString for every pair on each call.
    if ((a == QLatin1String(first) && b == QLatin1String(second)) ||
        (a == QLatin1String(second) && b == QLatin1String(first))) {
      return true;
    }
  }
  return false;
}

// Every unordered pair of controls is tried once, with j starting after i, so n controls give
// n(n-1)/2 checks.
TEST_F(WindowTest, NoTwoControlsOverlapButThoseTheDesignPutsSo) {
  Open();
  const auto controls = layout::Controls();
  for (std::size_t i = 0; i < controls.size(); ++i) {
    for (std::size_t j = i + 1; j < controls.size(); ++j) {
      QWidget* a = Get(controls[i].name);
      QWidget* b = Get(controls[j].name);
      // Controls with different parents have geometries in different coordinate systems, so
      // comparing them would be meaningless; an option is never compared with a window-level
      // control.
      if (a->parentWidget() != b->parentWidget())
        continue;
      // An intersection that the design does not list fails, and so does a listed pair that no
      // longer overlaps, so the list stays exact.
      const bool overlap = a->geometry().intersects(b->geometry());
      EXPECT_EQ(overlap, OverlapByDesign(a->objectName(), b->objectName()))
          << controls[i].name << " and " << controls[j].name;
    }
  }
}

// Checks that each label, button and option shows its whole caption in the font the widget
// actually has, which depends on the fonts installed.
TEST_F(WindowTest, CaptionsFitTheirControlsInTheWindowFont) {
  Open();
  for (const layout::Control& c : layout::Controls()) {
    // Text boxes, frames, lines and the other kinds are skipped; their text is either editable or
    // drawn elsewhere.
    if (c.kind != Kind::Label && c.kind != Kind::Button && c.kind != Kind::OptionButton)
      continue;
    SCOPED_TRACE(c.name);
    QWidget* widget = Get(c.name);
    QString caption = QString::fromUtf8(c.caption);
    // The ampersand only marks the access key and is not drawn, so it must not count toward the
    // width.
    caption.remove(u'&');
    int room = widget->width();
    int flags = 0;
    if (c.kind == Kind::OptionButton) {
      // Beside the indicator; the caption may wrap onto the lines the button's height gives it.
      room -= widget->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
              widget->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing);
      flags = Qt::TextWordWrap;
    }
    const QFontMetrics metrics = widget->fontMetrics();
    // The 1000-pixel height is a bound large enough that wrapped text is never clipped while
    // measuring, so needed.height() is the full height the caption takes.
    const QRect needed = metrics.boundingRect(QRect(0, 0, room, 1000), flags, caption);
    // Without wrapping the advance of the whole caption must fit on one line; with wrapping the
    // widest wrapped line must fit.
    EXPECT_LE(flags != 0 ? needed.width() : metrics.horizontalAdvance(caption), room);
    EXPECT_LE(needed.height(), widget->height());
  }
}

// Tab indices after sorting must read 0, 1, 2 … with no repeats or holes; dividers take no focus
// and carry -1 instead.
TEST(WindowLayout, TabIndicesAreUniqueAndLeaveNoGap) {
  std::vector<int> indices;
  for (const layout::Control& c : layout::Controls()) {
    if (c.kind == Kind::Line)
      EXPECT_EQ(c.tabIndex, -1) << c.name;
    else
      indices.push_back(c.tabIndex);
  }
  std::sort(indices.begin(), indices.end());
  // Comparing each sorted index with its position catches both a duplicate (the next index lags)
  // and a gap (the next index jumps).
  for (std::size_t i = 0; i < indices.size(); ++i)
    ASSERT_EQ(indices[i], static_cast<int>(i));
}

// Checks the six dividers against their own twip coordinates, so both ends of each line are tested
// separately from the design list above.
TEST_F(WindowTest, LinesDivideTheWindowIntoBands) {
  struct Line {
    const char* name;
    int fromX, y, toX;  // twips
  };
  const Line lines[] = {
      {"Line5", 0, 1440, 7776}, {"Line1", 0, 1921, 7776}, {"Line2", 0, 2881, 7776},
      {"Line3", 0, 3961, 7776}, {"Line7", 0, 4922, 7800}, {"Line6", 96, 6242, 7896},
  };
  MainWindow& window = Open();
  for (const Line& line : lines) {
    SCOPED_TRACE(line.name);
    auto* frame = Get<QFrame>(line.name);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->parentWidget(), &window);
    EXPECT_EQ(frame->frameShape(), QFrame::HLine);
    // The width is the difference of the two converted ends rather than the converted length, so
    // each end rounds on its own as the window places it; the height is one pixel.
    EXPECT_EQ(frame->geometry(),
              QRect(Px(line.fromX), Px(line.y), Px(line.toX) - Px(line.fromX), 1));
  }
}

// Equal minimum and maximum sizes mean the user cannot resize the window.
TEST_F(WindowTest, WindowHasFixedDesignSize) {
  MainWindow& window = Open();
  EXPECT_EQ(window.objectName(), QStringLiteral("Tolvex"));
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Tolvex"));
  EXPECT_EQ(window.size(), QSize(524, 589));
  EXPECT_EQ(window.minimumSize(), window.maximumSize());
}

// Checks the state right after load: only the five action buttons visible, the progress bar hidden
// at 0 of 0..100, the lamp dark, the first option of each frame selected and the timer off.
TEST_F(WindowTest, StartsStopped) {
  MainWindow& window = Open();
  window.show();
  QStringList visibleButtons;
  // Pause and Resume are present but hidden, so they are absent from the visible list.
  for (auto* button : window.findChildren<QPushButton*>()) {
    if (button->isVisible())
      visibleButtons.append(button->objectName());
  }
  // findChildren returns creation order, so the names are sorted before comparing against the
  // alphabetical list.
  visibleButtons.sort();
  EXPECT_EQ(visibleButtons,
            (Names({"btnEndTx", "btnGenerateNumbers", "btnGetTime", "btnSend", "btnStartTx"})));

  auto* bar = Get<FloatProgressBar>("ProgressBar1");
  // Both the bar's own Visible flag and the Qt widget visibility are checked, since either could
  // be out of step with the other.
  EXPECT_FALSE(bar->Visible());
  EXPECT_FALSE(bar->isVisible());
  EXPECT_EQ(bar->Min(), 0.0f);
  EXPECT_EQ(bar->Max(), 100.0f);
  EXPECT_EQ(bar->Value(), 0.0f);

  auto* lamp = Get<StatusLamp>("lblConst");
  // The colour value keeps red in the low byte: 0x000080 shows as QColor(128, 0, 0), and 0x00FF00
  // below shows as pure green.
  EXPECT_EQ(lamp->BackColor(), 0x000080u);
  EXPECT_EQ(lamp->palette().color(QPalette::Window), QColor(128, 0, 0));
  // Without autoFillBackground the palette's Window colour would not be painted behind the label,
  // and the lamp would show no colour.
  EXPECT_TRUE(lamp->autoFillBackground());
  EXPECT_EQ(lamp->frameShape(), QFrame::Box);
  EXPECT_EQ(lamp->lineWidth(), 1);
  lamp->SetBackColor(0x00FF00);
  EXPECT_EQ(lamp->BackColor(), 0x00FF00u);
  EXPECT_EQ(lamp->palette().color(QPalette::Window), QColor(0, 255, 0));

  for (const char* name : {"OptISconst", "optPconst"}) {
    EXPECT_TRUE(Get<QRadioButton>(name)->isChecked()) << name;
  }

  // The timer is found by object name, so it must be parented to the window for findChild to see
  // it.
  auto* timer = window.findChild<TickTimer*>(QStringLiteral("Timer1"));
  ASSERT_NE(timer, nullptr);
  EXPECT_FALSE(timer->Enabled());
  // An interval of 1 is set even while the timer is disabled, so starting a run needs only to
  // enable it.
  EXPECT_EQ(timer->Interval(), 1);
}

// The local port box, its label and the start button share one grey, 192 on each channel.
TEST_F(WindowTest, GreyMarksLocalPortAndStart) {
  Open();
  const QColor grey(192, 192, 192);
  auto* localPort = Get<QLineEdit>("txtLocalPort");
  EXPECT_FALSE(localPort->isEnabled());
  EXPECT_EQ(localPort->palette().color(QPalette::Disabled, QPalette::Base), grey);
  // Its port number stays readable on the grey.
  const QColor text = localPort->palette().color(QPalette::Disabled, QPalette::Text);
  // The disabled text colour must differ in lightness from the grey by at least 48, so the bound
  // port number remains legible.
  EXPECT_GE(std::abs(text.lightness() - grey.lightness()), 48);
  auto* label = Get<QLabel>("Label25");
  EXPECT_TRUE(label->autoFillBackground());
  EXPECT_EQ(label->palette().color(QPalette::Window), grey);
  EXPECT_EQ(Get<QPushButton>("btnStartTx")->palette().color(QPalette::Button), grey);
}

TEST_F(WindowTest, FontsAreTheDesignsSizes) {
  MainWindow& window = Open();
  // 8 pt for the window, 9.75 pt for the section headings, one family (MS Sans Serif where it is
  // installed).
  const QFont windowFont = window.font();
  // The window font is 8 pt in every environment; only the family depends on what is installed, so
  // it is checked just where the design family exists.
  EXPECT_DOUBLE_EQ(windowFont.pointSizeF(), 8.0);
  const QString design = QStringLiteral("MS Sans Serif");
  if (QFontDatabase::hasFamily(design)) {
    EXPECT_EQ(windowFont.family(), design);
  }
  // Five headings use the larger size; every other control must carry exactly the window font, so
  // a stray font change anywhere fails.
  const QStringList headings = Names({"Label8", "Label9", "Label10", "Label11", "Label20"});
  for (const layout::Control& c : layout::Controls()) {
    SCOPED_TRACE(c.name);
    const QFont font = Get<QWidget>(c.name)->font();
    if (headings.contains(QString::fromUtf8(c.name))) {
      EXPECT_EQ(font.family(), windowFont.family());
      EXPECT_DOUBLE_EQ(font.pointSizeF(), 9.75);
      EXPECT_EQ(font.weight(), QFont::Normal);
      EXPECT_FALSE(font.italic() || font.underline() || font.strikeOut());
    } else {
      // QFont equality compares family, size, weight and style together.
      EXPECT_EQ(font, windowFont);
    }
  }
}

// ---- Keyboard ----------------------------------------------------------------------------------

// The names of the widgets that hold the focus after each of count presses of Tab.
QStringList TabChain(QWidget& window, int count) {
  // Each step presses Tab on the window and records who has focus; an empty name marks a press
  // that left no focus widget.
  QStringList visited;
  for (int i = 0; i < count; ++i) {
    QTest::keyClick(&window, Qt::Key_Tab);
    visited.append(QApplication::focusWidget() != nullptr
                       ? QApplication::focusWidget()->objectName()
                       : QString());
  }
  return visited;
}

TEST_F(WindowTest, TabFollowsTheDesignedOrderFromData) {
  // The window opens with focus on txtData, the start of the chain checked below.
  MainWindow& window = OpenActive();
  ASSERT_EQ(QApplication::focusWidget(), Get("txtData"));
  // Increasing tab index over the controls that take the focus. Skipped: txtLocalPort (disabled),
  // the hidden Pause/Resume, and the options that are not selected (an option group is one stop).
  const QStringList expected = Names(
      {"txtRemotePort",   "txtRemoteHost", "btnSend",    "txtPacketFill", "txtPconst",
       "btnStartTx",      "btnEndTx",      "txtISconst", "txtSeed",       "btnGenerateNumbers",
       "txtRandOut",      "txtNow",        "btnGetTime", "txtUniPfrom",   "txtUniPto",
       "txtUniTfrom",     "txtUniTto",     "txtRndSeed", "OptISconst",    "optPconst",
       "txtTotalPackets", "txtPexp",       "txtISexp",   "txtExpPConst",  "txtExpTconst",
       "txtNumSamples",   "txtTimeOut",    "txtData"});
  // The chain has one entry per focusable stop and ends back on txtData, so a full round without
  // surprises returns focus to where it began.
  EXPECT_EQ(TabChain(window, static_cast<int>(expected.size())), expected);

  // A selected option takes its own place in the order.
  QTest::mouseClick(Get<QRadioButton>("optISexpcon"), Qt::LeftButton);
  QTest::mouseClick(Get<QRadioButton>("optPuni"), Qt::LeftButton);
  // Focus starts at txtRndSeed, the stop just before the option groups, so four presses cover both
  // groups and the box after each.
  Get("txtRndSeed")->setFocus();
  EXPECT_EQ(TabChain(window, 4), Names({"optPuni", "txtTotalPackets", "optISexpcon", "txtPexp"}));
}

TEST_F(WindowTest, AccessKeysFocusTheLabelledBoxesAndClickSend) {
  MainWindow& window = OpenActive();
  QTest::keyClick(&window, Qt::Key_I, Qt::AltModifier);
  EXPECT_EQ(QApplication::focusWidget(), Get("txtRemoteHost"));
  QTest::keyClick(&window, Qt::Key_P, Qt::AltModifier);
  EXPECT_EQ(QApplication::focusWidget(), Get("txtRemotePort"));

  // The fixture helper presses Alt+D, the access key of the send button.
  PressAltD();
}

// The fill box accepts at most one character: typing at the end of "F" leaves "F", and after
// emptying it typing "ab" keeps only "a".
TEST_F(WindowTest, PacketFillHoldsOneCharacterAndCanBeEmpty) {
  OpenActive();
  auto* fill = Get<QLineEdit>("txtPacketFill");
  fill->setFocus();
  QTest::keyClick(fill, Qt::Key_End);
  QTest::keyClicks(fill, QStringLiteral("X"));
  EXPECT_EQ(fill->text(), QStringLiteral("F"));
  QTest::keyClick(fill, Qt::Key_Backspace);
  // An empty fill is allowed, so Backspace is not refused.
  EXPECT_EQ(fill->text(), QString());
  QTest::keyClicks(fill, QStringLiteral("ab"));
  EXPECT_EQ(fill->text(), QStringLiteral("a"));
}

// A click must not move focus into the disabled local-port box, and typing into it directly must
// leave the port number unchanged.
TEST_F(WindowTest, LocalPortCannotBeEdited) {
  OpenActive();
  auto* localPort = Get<QLineEdit>("txtLocalPort");
  const QString before = localPort->text();
  QTest::mouseClick(localPort, Qt::LeftButton);
  EXPECT_NE(QApplication::focusWidget(), localPort);
  QTest::keyClicks(localPort, QStringLiteral("9"));
  EXPECT_EQ(localPort->text(), before);
}

// ---- Option groups -----------------------------------------------------------------------------

TEST_F(WindowTest, OptionGroupsAreExclusiveWithinTheirFrameOnly) {
  // Each step clicks one option and lists the selected option of each frame afterwards, IS frame
  // first, P frame second.
  struct Step {
    const char* click;
    std::initializer_list<const char*> selected;  // the selected option of each frame afterwards
  };
  const Step steps[] = {
      {"optISuni", {"optISuni", "optPconst"}},        {"optPexpcon", {"optISuni", "optPexpcon"}},
      {"optISexpcon", {"optISexpcon", "optPexpcon"}}, {"OptISconst", {"OptISconst", "optPexpcon"}},
      {"optPuni", {"OptISconst", "optPuni"}},
  };
  Open().show();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.click);
    QTest::mouseClick(Get<QRadioButton>(step.click), Qt::LeftButton);
    QStringList selected;
    // The options are read in creation order, IS frame before P frame, which is the order each
    // step lists them in.
    for (auto* option : window_->findChildren<QRadioButton*>()) {
      if (option->isChecked())
        selected.append(option->objectName());
    }
    // Exactly one option per frame is selected after every click, so a click in one frame never
    // clears the other frame's choice.
    EXPECT_EQ(selected, Names(step.selected));
  }
}

// ---- Spin buttons ------------------------------------------------------------------------------

TEST_F(WindowTest, SpinButtonsStepTheirBoxesWithinRange) {
  // One case per row: which spin button, which box it writes to, an optional text typed first, a
  // sequence of arrow clicks and the text expected afterwards.
  struct Case {
    const char* spin;
    const char* box;
    const char* typed;   // nullptr: the box keeps its design text
    const char* clicks;  // '+' up, '-' down
    const char* shown;
  };
  // The range is 0 to 1000: 998 clicked up twice gives 999 then 1000, and a further click at 1000
  // stays 1000.
  const Case cases[] = {
      {"UpDown1", "txtPconst", nullptr, "+", "10"},
      {"UpDown1", "txtPconst", nullptr, "-", "6"},
      {"UpDown2", "txtISconst", nullptr, "+", "51"},  // the box's number, not the button's 100
      {"UpDown3", "txtPexp", nullptr, "+", "9"},
      {"UpDown4", "txtISexp", nullptr, "--", "48"},
      {"UpDown1", "txtPconst", "998", "++", "1000"},  // stops at the top, no wrap
      {"UpDown1", "txtPconst", "999", "+", "1000"},
      {"UpDown2", "txtISconst", "1000", "+", "1000"},
      {"UpDown1", "txtPconst", "1", "-", "0"},  // stops at the bottom
      {"UpDown2", "txtISconst", "0", "--", "0"},
      {"UpDown2", "txtISconst", " 7 ", "+", "8"},
      {"UpDown2", "txtISconst", "12.0", "-", "11"},
      // A fraction steps from the number rounded, as the run reads it.
      {"UpDown2", "txtISconst", "50.5", "+", "52"},
      {"UpDown2", "txtISconst", "49.4", "-", "48"},
      // No number in range: the button's own value, 100 at start.
      {"UpDown2", "txtISconst", "abc", "+", "101"},
      {"UpDown2", "txtISconst", "", "-", "99"},
      {"UpDown2", "txtISconst", "5000", "+", "101"},
      {"UpDown2", "txtISconst", "-3", "+", "101"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.spin) + " " + (c.typed ? c.typed : "(design)") + " " + c.clicks);
    // Each case opens a fresh window, so every row starts from the design texts and the stored
    // value of 100.
    Open().show();
    auto* spin = Get<SpinButton>(c.spin);
    auto* box = Get<QLineEdit>(c.box);
    if (c.typed != nullptr)
      box->setText(QString::fromUtf8(c.typed));
    for (const char* click = c.clicks; *click != '\0'; ++click) {
      // The clicks go to the arrow widgets themselves, driving the same path as a user's mouse.
      QTest::mouseClick(*click == '+' ? spin->UpArrow() : spin->DownArrow(), Qt::LeftButton);
    }
    EXPECT_EQ(box->text().toStdString(), c.shown);
    // A click on an arrow commits what it wrote: the run reads it from now on.
    EXPECT_FALSE(window_->Commits().IsPending(box));
    EXPECT_EQ(window_->Commits().Committed(box).toStdString(), c.shown);
    // Resetting closes the window so the next Open starts clean.
    window_.reset();
  }
}

// The spin button remembers the value it last wrote: after "x" it goes 100 to 101, and after "x"
// again 101 to 102, because its own value moved on.
TEST_F(WindowTest, SpinButtonRemembersItsValueAndKeepsOffTheTabChain) {
  OpenActive();
  auto* spin = Get<SpinButton>("UpDown2");
  auto* box = Get<QLineEdit>("txtISconst");
  box->setFocus();
  box->setText(QStringLiteral("x"));
  QTest::mouseClick(spin->UpArrow(), Qt::LeftButton);
  EXPECT_EQ(box->text(), QStringLiteral("101"));
  box->setText(QStringLiteral("x"));
  QTest::mouseClick(spin->UpArrow(), Qt::LeftButton);
  EXPECT_EQ(box->text(), QStringLiteral("102"));
  // Clicking an arrow leaves focus in the box, and neither arrow accepts focus, which keeps them
  // off the tab chain.
  EXPECT_EQ(QApplication::focusWidget(), box);
  EXPECT_EQ(spin->UpArrow()->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(spin->DownArrow()->focusPolicy(), Qt::NoFocus);
}

// ---- Progress bar ------------------------------------------------------------------------------

TEST(FloatProgressBarTest, ShowsTheFractionAndKeepsFloatsExactly) {
  // The bar is 100 pixels wide, so each case's shown position is directly in pixels out of 100.
  struct Case {
    float min, max, value;
    int shown;  // of 100 steps: the bar is 100 pixels wide
  };
  // For 0..2.6 at 1.0, 1.0 of 2.6 is about 38.5% of the width and shows 38; at 3.0 the value is
  // past Max and the bar is full.
  const Case cases[] = {
      {0.0f, 100.0f, 0.0f, 0},
      {0.0f, 100.0f, 1.0f, 1},
      {0.0f, 100.0f, 50.0f, 50},
      {0.0f, 2.6f, 1.0f, 38},
      {0.0f, 2.6f, 3.0f, 100},  // beyond Max: full
      {10.0f, 20.0f, 5.0f, 0},  // below Min: empty
      {0.0f, 0.0f, 0.0f, 0},    // no range
      {5.0f, 1.0f, 3.0f, 0},    // Max below Min
      {-3.4e38f, 3.4e38f, 3.4e38f, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " at " << c.value);
    FloatProgressBar bar;
    bar.resize(100, 17);
    // The value is set before the range, so the shown position must follow later changes to Min
    // and Max, not only changes to the value.
    bar.SetValue(c.value);
    bar.SetMin(c.min);
    bar.SetMax(c.max);
    EXPECT_EQ(bar.Min(), c.min);
    EXPECT_EQ(bar.Max(), c.max);
    EXPECT_EQ(bar.Value(), c.value);
    EXPECT_EQ(bar.Steps(), 100);
    EXPECT_EQ(bar.ShownPosition(), c.shown);
    // The inner QProgressBar must hold the same position the wrapper reports.
    EXPECT_EQ(bar.findChild<QProgressBar*>()->value(), c.shown);
  }
}

// The values run from 1 to 5000 over a 105-pixel bar, so the position crosses each of 105 pixel
// boundaries once and the Qt bar's valueChanged fires exactly 105 times instead of 5000.
TEST(FloatProgressBarTest, TouchesTheQtBarOnlyWhenAPixelChanges) {
  FloatProgressBar bar;
  bar.resize(105, 17);
  bar.SetMax(5000.0f);
  QSignalSpy changes(bar.findChild<QProgressBar*>(), &QProgressBar::valueChanged);
  for (int i = 1; i <= 5000; ++i)
    bar.SetValue(static_cast<float>(i));
  EXPECT_EQ(changes.count(), 105);
  EXPECT_EQ(bar.ShownPosition(), 105);
}

// Each setter is tried with NaN and with both infinities; every call must throw InvalidArgument
// and leave range, value and position as before.
TEST(FloatProgressBarTest, RefusesNonFiniteValuesAndChangesNothing) {
  using Setter = void (FloatProgressBar::*)(float);
  const Setter setters[] = {&FloatProgressBar::SetMin, &FloatProgressBar::SetMax,
                            &FloatProgressBar::SetValue};
  const float bad[] = {std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity()};
  for (const Setter setter : setters) {
    for (const float value : bad) {
      FloatProgressBar bar;
      bar.resize(100, 17);
      // The starting state is 1.3 of 0..2.6, half the 100-pixel bar, so position 50 must survive
      // each refused call.
      bar.SetMax(2.6f);
      bar.SetValue(1.3f);
      try {
        (bar.*setter)(value);
        // Reached only if the setter returned without throwing.
        ADD_FAILURE() << "accepted " << value;
      } catch (const Error& e) {
        EXPECT_EQ(e.number(), errc::InvalidArgument);
      }
      EXPECT_EQ(bar.Min(), 0.0f);
      EXPECT_EQ(bar.Max(), 2.6f);
      EXPECT_EQ(bar.Value(), 1.3f);
      EXPECT_EQ(bar.ShownPosition(), 50);
    }
  }
}

// ---- Bad input ---------------------------------------------------------------------------------

TEST_F(WindowTest, HugePasteIntoAnyBoxIsHarmless) {
  // The paste is 2 to the 20th characters of '9', far beyond what any box keeps.
  const QString huge(1 << 20, u'9');
  OpenActive();
  for (auto* box : window_->findChildren<QLineEdit*>()) {
    // The disabled local-port box cannot take a paste and is left alone.
    if (!box->isEnabled())
      continue;
    SCOPED_TRACE(box->objectName().toStdString());
    PasteOver(box, huge);
    // Every box clips the paste to 65535 characters, except those with maxLength 1, such as the
    // packet fill, which keep one.
    EXPECT_EQ(box->text().size(), box->maxLength() == 1 ? 1 : 65535);
  }
  auto* port = Get<QLineEdit>("txtRemotePort");
  // The tooltip quotes at most 40 characters of the bad text, so a huge port entry still gives a
  // short tooltip.
  EXPECT_LT(port->toolTip().size(), 100);
  // Pasting alone pops up no message; errors during editing show in the boxes themselves.
  EXPECT_TRUE(messages_.texts.isEmpty()) << messages_.texts.join(u'\n').toStdString();

  // A datagram cannot carry 1 MB: one message, and the window carries on.
  PasteOver(Get<QLineEdit>("txtRemoteHost"), QStringLiteral("127.0.0.1"));
  // The send goes to localhost with the 65535-character text, and the failure must come back as
  // one message with its number in parentheses while the window keeps running.
  QTest::mouseClick(Get<QPushButton>("btnSend"), Qt::LeftButton);
  ASSERT_EQ(messages_.texts.size(), 1);
  EXPECT_TRUE(messages_.texts.front().startsWith(QStringLiteral("Send failed: ")));
  EXPECT_TRUE(messages_.texts.front().endsWith(QStringLiteral(" (10040)")));
}

// ---- Endpoint set-up at load -------------------------------------------------------------------

// Which of 5000 and 5001 another program holds at load, and the port the window then binds: the
// first free one, or one the system picks, with a message saying so. The datagrams leave from the
// port the box shows.
struct LoadCase {
  // Each case says which of the two ports is held by another socket during load and which port the
  // window must end up showing.
  const char* name;
  bool hold5000;
  bool hold5001;
  int port;  // 0: one the system picks
};

// Combines the window fixture with gtest's parameter interface so each LoadCase runs as its own
// test.
class WindowLoadTest : public WindowTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(WindowLoadTest, BindsTheFirstFreePortOrOneTheSystemPicks) {
  const LoadCase& c = GetParam();
  std::optional<PortHolder> first;
  std::optional<PortHolder> second;
  if (c.hold5000)
    first.emplace(5000);
  if (c.hold5001)
    second.emplace(5001);
  // The test skips rather than fails when it cannot arrange the case: a holder that could not
  // bind, 5000 taken by someone else when it should be free, or 5001 taken when the PortTaken case
  // needs it free.
  if ((first && !first->Held()) || (second && !second->Held()) ||
      (!c.hold5000 && !PortIsFree(5000)) || (!c.hold5001 && c.hold5000 && !PortIsFree(5001)))
    GTEST_SKIP() << "local ports 5000/5001 not available";
  // The ports are held before the window opens, since the load binds only once.
  Open();
  const QString shown = Get<QLineEdit>("txtLocalPort")->text();
  bool isNumber = false;
  // The box text must parse as a whole number; the port it shows is the one every later send
  // leaves from.
  const int port = shown.toInt(&isNumber);
  ASSERT_TRUE(isNumber) << shown.toStdString();
  if (c.port != 0) {
    EXPECT_EQ(port, c.port);
    EXPECT_TRUE(messages_.texts.isEmpty());
  } else {
    EXPECT_GT(port, 0);
    // When both are held the system's choice cannot be either of them, and exactly one message
    // names the port actually used.
    EXPECT_NE(port, 5000);
    EXPECT_NE(port, 5001);
    EXPECT_EQ(messages_.texts,
              QStringList{QStringLiteral("Local ports 5000 and 5001 are in use; sending from port "
                                         "%1 instead.")
                              .arg(port)});
  }

  // Remote host and port were set as before; the port shown is the one the datagrams come from,
  // also after an edit of the remote port.
  Receiver receiver;
  ASSERT_TRUE(receiver.Bound());
  // Only the remote port is changed; the sender port seen by the receiver must still equal the
  // port the box showed, so an edit of the destination does not rebind the local socket.
  PasteOver(Get<QLineEdit>("txtRemotePort"), QString::number(receiver.Port()));
  QTest::mouseClick(Get<QPushButton>("btnSend"), Qt::LeftButton);
  const auto datagram = receiver.Next();
  ASSERT_TRUE(datagram.has_value());
  EXPECT_EQ(datagram->senderPort(), port);
}

// Three cases cover the free first port, the fallback to the second, and the system-chosen port.
INSTANTIATE_TEST_SUITE_P(Load, WindowLoadTest,
                         ::testing::Values(LoadCase{"PortFree", false, false, 5000},
                                           LoadCase{"PortTaken", true, false, 5001},
                                           LoadCase{"BothTaken", true, true, 0}),
                         [](const ::testing::TestParamInfo<LoadCase>& info) {
                           // The case name becomes the test name suffix, so a failure reads as
                           // Load/WindowLoadTest…/PortTaken instead of an index.
                           return std::string(info.param.name);
                         });

// ---- Remote edits and the one-time send --------------------------------------------------------

TEST_F(WindowTest, SendDeliversTheMessageToTheTypedPort) {
  // Two receivers let the test see that a changed remote port sends to the new one and nothing
  // more to the old.
  Receiver receiver;
  Receiver other;
  ASSERT_TRUE(receiver.Bound() && other.Bound());
  OpenActive();
  auto* remotePort = Get<QLineEdit>("txtRemotePort");
  auto* send = Get<QPushButton>("btnSend");
  // The local port is read from its box once; every datagram below must come from that port.
  const int localPort = Get<QLineEdit>("txtLocalPort")->text().toInt();

  TypeOver(remotePort, QString::number(receiver.Port()));
  QTest::mouseClick(send, Qt::LeftButton);
  auto datagram = receiver.Next();
  ASSERT_TRUE(datagram.has_value());
  // The one-time message arrives as its Latin-1 bytes, 34 of them.
  EXPECT_EQ(datagram->data(), OneTimeMessage.toLatin1());
  EXPECT_EQ(datagram->data().size(), 34);
  EXPECT_EQ(datagram->senderPort(), localPort);
  EXPECT_TRUE(receiver.UntilMarker().empty());

  // A new port applies to the next send; a host edit keeps the local port.
  TypeOver(remotePort, QString::number(other.Port()));
  // Changing the host after the port must not change the sender port, so a host edit does not
  // rebind either.
  TypeOver(Get<QLineEdit>("txtRemoteHost"), QStringLiteral("127.0.0.1"));
  // The send is made with the access key this time, to show it follows the same path as the click.
  PressAltD();
  datagram = other.Next();
  ASSERT_TRUE(datagram.has_value());
  EXPECT_EQ(datagram->data(), OneTimeMessage.toLatin1());
  EXPECT_EQ(datagram->senderPort(), localPort);
  EXPECT_TRUE(receiver.UntilMarker().empty());
  EXPECT_TRUE(messages_.texts.isEmpty()) << messages_.texts.join(u'\n').toStdString();
}

// Each bad entry is committed with Enter, turns the box red and sets a tooltip naming the problem
// and the destination still in use; a send in that state still reaches the last good destination.
TEST_F(WindowTest, UnusableDestinationIsRefusedAndTheLastGoodOneStays) {
  Receiver receiver;
  ASSERT_TRUE(receiver.Bound());
  OpenActive();
  auto* remotePort = Get<QLineEdit>("txtRemotePort");
  auto* remoteHost = Get<QLineEdit>("txtRemoteHost");
  const QString good = QString::number(receiver.Port());
  const QString stillPort = QStringLiteral("; still sending to ") + good;
  const QString stillHost = QStringLiteral("; still sending to 127.0.0.1");
  // 50 digits and 45 letters are both longer than the 40 characters a tooltip quotes, so both
  // tooltips show 40 characters and an ellipsis.
  const QString longDigits(50, u'9');
  const QString longLetters(45, u'x');
  const struct {
    QLineEdit* box;
    QString text;
    QString tip;
  } cases[] = {
      {remotePort, QStringLiteral("abc"), QStringLiteral("\"abc\" is not a number") + stillPort},
      {remotePort, QStringLiteral("70000"),
       QStringLiteral("\"70000\" is not a port (0 to 65535)") + stillPort},
      {remotePort, QStringLiteral("-1"),
       QStringLiteral("\"-1\" is not a port (0 to 65535)") + stillPort},
      {remotePort, QString(), QStringLiteral("Type a port number (0 to 65535)") + stillPort},
      {remotePort, longDigits,
       u'"' + longDigits.left(40) + QStringLiteral("\u2026\" is not a port (0 to 65535)") +
           stillPort},
      {remotePort, longLetters,
       u'"' + longLetters.left(40) + QStringLiteral("\u2026\" is not a number") + stillPort},
      {remoteHost, QStringLiteral("  "), QStringLiteral("Type a host name or address") + stillHost},
      // A port typed into the host box is no address.
      {remoteHost, QStringLiteral("70000"),
       QStringLiteral("\"70000\" is not an IPv4 address (four numbers from 0 to 255 with dots "
                      "between them)") +
           stillHost},
  };
  // A good port is committed first, so the "still sending to" part of every tooltip names the
  // receiver.
  PasteOver(remotePort, good);
  PressEnter(remotePort);
  // The host box's normal text colour is saved so the test can check the red is removed, not just
  // changed.
  const QColor normalText = remoteHost->palette().color(QPalette::Text);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.left(50).toStdString());
    PasteOver(c.box, c.text);
    PressEnter(c.box);
    EXPECT_EQ(c.box->palette().color(QPalette::Text), QColor(Qt::red));
    EXPECT_EQ(c.box->toolTip(), c.tip);

    QTest::mouseClick(Get<QPushButton>("btnSend"), Qt::LeftButton);
    // The send must still be delivered despite the red box, since the refused text never replaced
    // the committed destination.
    EXPECT_TRUE(receiver.Next().has_value());

    // The next edit takes the red away; a usable text is committed.
    PasteOver(c.box, c.box == remotePort ? good : QStringLiteral("127.0.0.1"));
    PressEnter(c.box);
    EXPECT_EQ(c.box->palette().color(QPalette::Text), normalText);
    EXPECT_TRUE(c.box->toolTip().isEmpty());
  }
  // Bad entries show only in the boxes; none of them pops up a message.
  EXPECT_TRUE(messages_.texts.isEmpty()) << messages_.texts.join(u'\n').toStdString();
}

TEST_F(WindowTest, HostInBracketsIsTheIPv6Address) {
  // The test binds its own socket on the IPv6 loopback and skips on machines without one.
  QUdpSocket socket;
  if (!socket.bind(QHostAddress::LocalHostIPv6, 0))
    GTEST_SKIP() << "no IPv6 loopback on this machine";
  OpenActive();
  // The brackets mark the host as an IPv6 address, as in URLs, and must be taken off before the
  // address is used.
  PasteOver(Get<QLineEdit>("txtRemoteHost"), QStringLiteral("[::1]"));
  PasteOver(Get<QLineEdit>("txtRemotePort"), QString::number(socket.localPort()));
  QTest::mouseClick(Get<QPushButton>("btnSend"), Qt::LeftButton);
  // The datagram is waited for up to 2000 ms, since delivery is asynchronous.
  ASSERT_TRUE(QTest::qWaitFor([&] { return socket.hasPendingDatagrams(); }, 2000));
  EXPECT_EQ(socket.receiveDatagram().data(), OneTimeMessage.toLatin1());
  EXPECT_TRUE(messages_.texts.isEmpty()) << messages_.texts.join(u'\n').toStdString();
}

TEST_F(WindowTest, SendToAnUnknownHostWaitsForTheLookupThenShowsOneMessage) {
  OpenActive();
  // A name under .invalid is one that DNS will never resolve, so the lookup can only fail.
  PasteOver(Get<QLineEdit>("txtRemoteHost"), QStringLiteral("nowhere.invalid"));
  for (int i = 0; i < 3; ++i)
    QTest::mouseClick(Get<QPushButton>("btnSend"), Qt::LeftButton);
  // The three clicks must not block the window or report anything while the lookup is still open.
  EXPECT_TRUE(messages_.texts.isEmpty());  // the window goes on while the name is looked up
  // The fixture's resolver answers every pending lookup at once, so the test controls when the
  // failure arrives.
  resolver_->AnswerAll();
  // All three sends share one failed lookup and produce exactly one message, naming the host and
  // ending with its number in parentheses.
  EXPECT_EQ(messages_.texts,
            QStringList{QStringLiteral("Send failed: host \"nowhere.invalid\" not found (11001)")});
}

}  // namespace
}  // namespace tolvex
