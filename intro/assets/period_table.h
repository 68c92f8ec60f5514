// The sequencer's note periods: 11 groups of 12 semitones, falling (each entry plays higher than
// the one before it), in the doubled units the sequencer works in. Arpeggio looks a note up here
// and steps a number of semitones along the table.
#pragma once

#include <array>
#include <cstdint>

namespace intro {

inline constexpr std::size_t PeriodCount = 132;

extern const std::array<std::uint16_t, PeriodCount> PeriodTable;

}  // namespace intro
