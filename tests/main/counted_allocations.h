// Counting allocations: a program that links counted_allocations.cpp has every form of new and
// delete replaced (its own, and those of every library it loads, a libretro core's included), and
// counts the allocations made while counting is on.
#pragma once

namespace test {

void CountAllocations(bool on);
long AllocationsCounted();

}  // namespace test
