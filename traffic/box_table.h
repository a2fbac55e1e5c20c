// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "traffic/box.h"

// Every box the run reads, in one table: the window's box, the caption a message names it by, how
// the run converts its text, and what a commit of it affects. The idle commit's test (Converts),
// the captions, which committed boxes a run under way reads, the boxes of each drawn quantity and
// the window's box for each setting all come from here.
namespace tolvex {

// How the run converts a box's committed text; a box read more than one way has each.
enum Conversion : unsigned {
  AsText = 0,          // used as it stands (the fill character)
  AsLong = 1u << 0,    // TextToLong
  AsDouble = 1u << 1,  // TextToDouble
  AsSingle = 1u << 2,  // TextToSingle
};

// Who reads the box, and so what a commit of it affects.
enum class Reader {
  Start,     // Start Transmission: a run under way is not affected
  Average,   // the meter's average, every tick
  Interval,  // the next interval, when the selected distribution has the box as a parameter
  Size,      // the packet size, likewise
  Fill,      // the payload, on every tick that builds one
};

// The parameter of a drawn quantity's distributions that the box holds.
enum class Parameter {
  None,
  Constant,  // Constant: the value
  From,      // Uniform: a
  To,        // Uniform: b
  Mean,      // Exponential: m
  Plus,      // Exponential: c
};

struct BoxRow {
  Box box;
  const char* name;     // the window's text box
  const char* caption;  // how a message names it; a drawn quantity's boxes share one
  unsigned conversions;
  Reader reader;
  Parameter parameter = Parameter::None;
};

// One row a box, in the order of Box.
// clang-format off
inline constexpr std::array kBoxTable = std::to_array<BoxRow>({
    // Start reads the total three ways: whether it is positive, the bar's maximum and the count.
    {Box::TotalPackets, "txtTotalPackets", "Total Packets", AsDouble | AsSingle | AsLong, Reader::Start},
    {Box::Seed, "txtSeed", "Random Number Seed", AsDouble, Reader::Start},
    // A whole count for when to show, and the divisor of the average.
    {Box::NumSamples, "txtNumSamples", "Average sample over", AsLong | AsDouble, Reader::Average},
    {Box::ISconst, "txtISconst", "Inter-Send Time", AsLong, Reader::Interval, Parameter::Constant},
    {Box::UniTfrom, "txtUniTfrom", "Inter-Send Time", AsDouble, Reader::Interval, Parameter::From},
    {Box::UniTto, "txtUniTto", "Inter-Send Time", AsDouble, Reader::Interval, Parameter::To},
    {Box::ISexp, "txtISexp", "Inter-Send Time", AsDouble, Reader::Interval, Parameter::Mean},
    {Box::ExpTconst, "txtExpTconst", "Inter-Send Time", AsDouble, Reader::Interval, Parameter::Plus},
    {Box::Pconst, "txtPconst", "Packet Size", AsLong, Reader::Size, Parameter::Constant},
    {Box::UniPfrom, "txtUniPfrom", "Packet Size", AsDouble, Reader::Size, Parameter::From},
    {Box::UniPto, "txtUniPto", "Packet Size", AsDouble, Reader::Size, Parameter::To},
    {Box::Pexp, "txtPexp", "Packet Size", AsDouble, Reader::Size, Parameter::Mean},
    {Box::ExpPConst, "txtExpPConst", "Packet Size", AsDouble, Reader::Size, Parameter::Plus},
    {Box::PacketFill, "txtPacketFill", "Packet Fill", AsText, Reader::Fill},
});
// clang-format on

static_assert(kBoxTable.size() == kBoxCount, "one row for each box");
static_assert(
    [] {
      for (std::size_t i = 0; i < kBoxTable.size(); ++i) {
        if (static_cast<std::size_t>(kBoxTable[i].box) != i)
          return false;
      }
      return true;
    }(),
    "rows in the order of Box");

[[nodiscard]] constexpr const BoxRow& RowOf(Box box) {
  return kBoxTable[static_cast<std::size_t>(box)];
}

// The box that holds parameter of the quantity reader reads; a table without it does not compile.
[[nodiscard]] consteval Box BoxFor(Reader reader, Parameter parameter) {
  for (const BoxRow& row : kBoxTable) {
    if (row.reader == reader && row.parameter == parameter)
      return row.box;
  }
  throw "no box holds this parameter";
}

}  // namespace tolvex
