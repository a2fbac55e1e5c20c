/*
 * Links the window's controls to the run. The constructor copies each box's text as UTF-8 and
 * keeps the copy current on every textChanged, so Text answers without touching the widget or
 * converting again. The option groups are read on demand, and the display calls go straight
 * through to the lamp, buttons, bar, average box and message sink.
 */
#include "app/window_run_ports.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "app/float_progress_bar.h"
#include "app/message_sink.h"
#include "app/status_lamp.h"

namespace tolvex {
namespace {

// The first checked option wins, in the order constant, uniform, exponential; with none checked
// the result is None. Index 0 must therefore hold the constant option.
Distribution FirstSelected(const std::array<QRadioButton*, 3>& options) {
  if (options[0]->isChecked())
    return Distribution::Constant;
  if (options[1]->isChecked())
    return Distribution::Uniform;
  if (options[2]->isChecked())
    return Distribution::Exponential;
  return Distribution::None;
}

}  // namespace

WindowRunPorts::WindowRunPorts(const Controls& controls, QObject* parent)
    : QObject(parent), controls_(controls) {
  for (std::size_t i = 0; i < kBoxCount; ++i) {
    QLineEdit* box = controls_.boxes[i];
    // The copy is taken before connecting, so Text is valid even for a box that never changes.
    texts_[i] = box->text().toStdString();
    connect(box, &QLineEdit::textChanged, this,
            [this, i](const QString& text) { texts_[i] = text.toStdString(); });
  }
}

const std::string& WindowRunPorts::Text(Box box) const {
  // The reference points into texts_ and shows the next edit of that box; box's index must be
  // below kBoxCount.
  return texts_[static_cast<std::size_t>(box)];
}

Distribution WindowRunPorts::IntervalDistribution() const {
  return FirstSelected(controls_.intervalOptions);
}

Distribution WindowRunPorts::SizeDistribution() const {
  return FirstSelected(controls_.sizeOptions);
}

void WindowRunPorts::SetLampColor(std::uint32_t bgr) {
  controls_.lamp->SetBackColor(bgr);
}

void WindowRunPorts::SetPauseVisible(bool visible) {
  controls_.pause->setVisible(visible);
}

void WindowRunPorts::SetResumeVisible(bool visible) {
  controls_.resume->setVisible(visible);
}

void WindowRunPorts::SetBarMin(float value) {
  controls_.bar->SetMin(value);
}

void WindowRunPorts::SetBarMax(float value) {
  controls_.bar->SetMax(value);
}

void WindowRunPorts::SetBarValue(float value) {
  controls_.bar->SetValue(value);
}

float WindowRunPorts::BarValue() const {
  return controls_.bar->Value();
}

void WindowRunPorts::SetBarVisible(bool visible) {
  controls_.bar->SetVisible(visible);
}

void WindowRunPorts::ShowAverage(const std::string& text) {
  controls_.timeOut->setText(QString::fromStdString(text));
}

void WindowRunPorts::ShowMessage(const std::string& text) {
  controls_.messages->Show(QString::fromStdString(text));
}

void WindowRunPorts::ShowTrouble(const std::string& text) {
  controls_.lamp->setToolTip(QString::fromStdString(text));
}

}  // namespace tolvex
