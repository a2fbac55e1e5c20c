// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

namespace tolvex {

// The boxes the engine reads. The window hands each box's text to the run when it is committed
// (TrafficRun::Commit); the run keeps the one copy.
enum class Box {
  TotalPackets,  // txtTotalPackets
  Seed,          // txtSeed
  NumSamples,    // txtNumSamples
  ISconst,       // txtISconst
  UniTfrom,      // txtUniTfrom
  UniTto,        // txtUniTto
  ISexp,         // txtISexp
  ExpTconst,     // txtExpTconst
  Pconst,        // txtPconst
  UniPfrom,      // txtUniPfrom
  UniPto,        // txtUniPto
  Pexp,          // txtPexp
  ExpPConst,     // txtExpPConst
  PacketFill,    // txtPacketFill
};
// How many boxes there are: PacketFill is the last.
inline constexpr std::size_t kBoxCount = static_cast<std::size_t>(Box::PacketFill) + 1;

}  // namespace tolvex
