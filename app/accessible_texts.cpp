// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/accessible_texts.h"

#include <QString>
#include <QWidget>
#include <array>

#include "app/float_progress_bar.h"

namespace tolvex::layout {
namespace {

using W = Widgets;

// Captions alone leave most boxes nameless to a screen reader ("+ Constant:" twice, "to" twice) and
// their labels have no access keys to make buddies of. Names say what a box holds the way its
// captions do, with the section in front where a caption repeats. Buttons whose captions say it
// all keep them as names.
constexpr std::array kAccessibleTexts = std::to_array<AccessibleText>({
    // Remote address and run totals.
    {&W::txtRemoteHost, "Remote IP address"},
    {&W::txtRemotePort, "Remote port"},
    {&W::txtRndSeed, "Random number seed", "Seeds every run; the same seed as the diagnostics box"},
    {&W::txtPacketFill, "Packet data (fill character)",
     "The one character every packet is filled with"},
    {&W::txtTotalPackets, "Total packets", "Less than 0 for an unlimited stream"},
    // One-time transmission.
    {&W::txtData, "One-time transmission, data to send"},
    {&W::btnSend, "Send one-time transmission"},
    // Distributions.
    {&W::txtPconst, "Constant distribution, packet size (bytes)"},
    {&W::txtISconst, "Constant distribution, inter-send time (ms)"},
    {&W::txtUniPfrom, "Uniform distribution, packet size from (bytes)"},
    {&W::txtUniPto, "Uniform distribution, packet size to (bytes)"},
    {&W::txtUniTfrom, "Uniform distribution, inter-send time from (ms)"},
    {&W::txtUniTto, "Uniform distribution, inter-send time to (ms)"},
    {&W::txtPexp, "Exponential distribution, packet size mean (bytes)"},
    {&W::txtExpPConst, "Exponential distribution, packet size, constant (bytes)",
     "Added to each drawn packet size"},
    {&W::txtISexp, "Exponential distribution, inter-send time mean (ms)"},
    {&W::txtExpTconst, "Exponential distribution, inter-send time, constant (ms)",
     "Added to each drawn inter-send time"},
    // Diagnostics and local port.
    {&W::txtSeed, "Random number seed (diagnostics)",
     "Seeds Generate Numbers and every run; the same seed as the box under the remote port"},
    {&W::txtRandOut, "Generated random numbers",
     "The seed's first ten draws, from Generate Numbers"},
    {&W::txtNow, "Counting loop time (ms)", "Measured by Get Timing"},
    {&W::txtLocalPort, "Local port", "The port datagrams leave from"},
    // Choice of distributions and run controls.
    {&W::frmIS, "Inter-send time distribution"},
    {&W::OptISconst, "Inter-send time distribution, constant"},
    {&W::optISuni, "Inter-send time distribution, uniform"},
    {&W::optISexpcon, "Inter-send time distribution, exponential (+constant)"},
    {&W::frmP, "Packet size distribution"},
    {&W::optPconst, "Packet size distribution, constant"},
    {&W::optPuni, "Packet size distribution, uniform"},
    {&W::optPexpcon, "Packet size distribution, exponential (+constant)"},
    {&W::ProgressBar1, "Transmission progress (datagrams sent)"},
    {&W::btnPause, "Pause transmission"},
    {&W::btnResume, "Resume transmission"},
    // Measured average.
    {&W::txtNumSamples, "Average sample over (sends)",
     "How many sends each measured average covers"},
    {&W::txtTimeOut, "Actual average inter-send time (ms)", "Measured during a run"},
});

}  // namespace

std::span<const AccessibleText> AccessibleTexts() {
  return kAccessibleTexts;
}

void SetAccessibleTexts(const Widgets& widgets) {
  for (const AccessibleText& text : kAccessibleTexts) {
    QWidget* widget = WidgetIn(widgets, text.slot);
    if (widget == nullptr)
      qFatal("%s: an accessible name for a control nothing refers to", text.name);
    const QString name = QString::fromUtf8(text.name);
    if (auto* bar = qobject_cast<FloatProgressBar*>(widget))
      bar->SetAccessibleName(name);
    else
      widget->setAccessibleName(name);
    if (text.description != nullptr)
      widget->setAccessibleDescription(QString::fromUtf8(text.description));
  }
}

}  // namespace tolvex::layout
