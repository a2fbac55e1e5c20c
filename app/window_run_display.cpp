// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window_run_display.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <array>
#include <string_view>
#include <variant>

#include "app/colors.h"
#include "app/float_progress_bar.h"
#include "app/message_sink.h"
#include "app/status_lamp.h"
#include "traffic/box_table.h"

namespace tolvex {
namespace {

using W = layout::Widgets;

// The window's text box named name; a name the window has no text box for does not compile.
constexpr QLineEdit* W::*TextBoxNamed(std::string_view name) {
  for (const layout::Control& control : layout::kControls) {
    if (name == control.name) {
      // get, not get_if: GCC 12 under AddressSanitizer does not take a global's address as a
      // constant.
      if (std::holds_alternative<QLineEdit * W::*>(control.slot))
        return std::get<QLineEdit * W::*>(control.slot);
    }
  }
  throw "the window has no text box of this name";
}

// The box behind each Box, in the enum's order: the one the box table names.
constexpr auto kBoxes = [] {
  std::array<QLineEdit * W::*, kBoxTable.size()> boxes{};
  for (std::size_t i = 0; i < boxes.size(); ++i)
    boxes[i] = TextBoxNamed(kBoxTable[i].name);
  return boxes;
}();
static_assert(kBoxes.size() == kBoxCount, "a window box for each of the run's boxes");

// How each state shows: the lamp's colour, and the words a screen reader says for it.
struct StateLook {
  std::uint32_t lamp;
  const char* words;
};

StateLook LookOf(RunState state) {
  switch (state) {
    case RunState::Stopped:
      return {bgr::DarkRed, "Stopped"};
    case RunState::Running:
      return {bgr::Green, "Sending"};
    case RunState::Failing:
      return {bgr::Amber, "Failing"};
    case RunState::Waiting:
      return {bgr::Yellow, "Waiting for the remote host's address"};
    case RunState::Paused:
      return {bgr::DarkRed, "Paused"};
  }
  return {bgr::DarkRed, "Stopped"};
}

// The lamp's name is its state: a colour means nothing to a screen reader. Qt raises NameChanged
// for the new name, so a screen reader can announce it; the run calls ShowState only on a change,
// and the lamp's tooltip (what has been going wrong) stays its description.
void NameLamp(StatusLamp& lamp, RunState state, bool undelivered) {
  QString name = QString::fromUtf8(LookOf(state).words);
  if (undelivered)
    name += QStringLiteral("; the network reports datagrams undelivered");
  lamp.setAccessibleName(name);
}

Distribution FirstSelected(const QRadioButton* constant, const QRadioButton* uniform,
                           const QRadioButton* exponential) {
  if (constant->isChecked())
    return Distribution::Constant;
  if (uniform->isChecked())
    return Distribution::Uniform;
  if (exponential->isChecked())
    return Distribution::Exponential;
  return Distribution::None;
}

}  // namespace

WindowRunDisplay::WindowRunDisplay(const layout::Widgets& ui, MessageGate& messages,
                                   QObject* parent)
    : QObject(parent), ui_(ui), messages_(messages) {
  // The window opens stopped.
  NameLamp(*ui_.lblConst, RunState::Stopped, false);
}

std::vector<QLineEdit*> WindowRunDisplay::Boxes() const {
  std::vector<QLineEdit*> boxes;
  for (const auto member : kBoxes)
    boxes.push_back(ui_.*member);
  return boxes;
}

std::optional<Box> WindowRunDisplay::BoxOf(const QLineEdit* box) const {
  for (std::size_t i = 0; i < kBoxCount; ++i) {
    if (ui_.*kBoxes[i] == box)
      return static_cast<Box>(i);
  }
  return std::nullopt;
}

Distribution WindowRunDisplay::IntervalDistribution() const {
  return FirstSelected(ui_.OptISconst, ui_.optISuni, ui_.optISexpcon);
}

Distribution WindowRunDisplay::SizeDistribution() const {
  return FirstSelected(ui_.optPconst, ui_.optPuni, ui_.optPexpcon);
}

void WindowRunDisplay::ShowState(RunState state) {
  state_ = state;
  ShowLamp();
  const bool going = state != RunState::Stopped && state != RunState::Paused;
  ui_.btnPause->setVisible(going);
  ui_.btnResume->setVisible(state == RunState::Paused);
  ui_.ProgressBar1->SetVisible(state != RunState::Stopped);
}

void WindowRunDisplay::ShowProgress(float value, float max) {
  // Both come from the run as finite floats, which the bar always takes.
  ui_.ProgressBar1->SetMin(0.0f);
  ui_.ProgressBar1->SetMax(max);
  ui_.ProgressBar1->SetValue(value);
}

void WindowRunDisplay::ShowAverage(const std::string& text) {
  // At interval 0 an average is due every few microseconds and is mostly the one shown already;
  // setting the same text again would only redo the box's layout and accessibility updates.
  const auto ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii &&
      ui_.txtTimeOut->text() == QLatin1StringView(text.data(), static_cast<qsizetype>(text.size())))
    return;
  ui_.txtTimeOut->setText(QString::fromStdString(text));
}

void WindowRunDisplay::ShowMessage(const std::string& text) {
  messages_.Show(QString::fromStdString(text));
}

void WindowRunDisplay::PostMessage(const std::string& text) {
  messages_.Post(QString::fromStdString(text));
}

void WindowRunDisplay::ShowTrouble(const std::string& text) {
  ui_.lblConst->setToolTip(QString::fromStdString(text));
}

void WindowRunDisplay::ShowUndelivered(bool undelivered) {
  undelivered_ = undelivered;
  ShowLamp();
}

void WindowRunDisplay::ShowLamp() {
  // Amber whatever the state but the wait for an address, which has its own colour: a run whose
  // datagrams the network reports undelivered must not look like one that delivers, and one
  // that has ended must not look like a success.
  const bool amber = undelivered_ && state_ != RunState::Waiting;
  ui_.lblConst->SetBackColor(amber ? bgr::Amber : LookOf(state_).lamp);
  NameLamp(*ui_.lblConst, state_, undelivered_);
}

}  // namespace tolvex
