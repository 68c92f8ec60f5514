// The DOS program loader: where the program's image lies in conventional memory, and the far
// addresses its own procedures have in its code segment.
//
// From the segment of its program segment prefix (PSP) up: the PSP (10h paragraphs: the exit
// call INT 20h at its start, an empty command tail at 80h), the code segment (100h paragraphs),
// the data segment (1000h paragraphs, 64 KB), the runtime's stack, and the heap from the end of
// the stack to the end of the program's memory: as much as it asks for (Runtime::MaximumHeap by
// default), at most what is left below A000h. A program whose heap would be smaller than
// Runtime::MinimumHeap does not load: DOS gives up on it and the machine is reset.
//
// The program's procedures that the machine calls by far address (interrupt handlers) get one
// in the code segment each, 16 bytes apart, in the order they are first asked for; a load
// starts the code segment afresh.
#pragma once

#include <cstdint>
#include <map>

#include "pc/far_ptr.h"

namespace pc {

class Memory;

class ProgramLoader {
public:
    explicit ProgramLoader(Memory& memory) : Mem(memory) {}

    // Lays the program out from the prefix segment with the heap asked for (0: all it can get),
    // and writes its PSP. Throws MachineReset when the program does not fit.
    void Load(std::uint16_t prefixSegment, std::uint32_t heapBytes);
    // The highest prefix segment (MachineSettings::LoadSegment) that leaves the program the
    // runtime's smallest heap below the end of conventional memory; above it the load fails.
    static std::uint16_t HighestPrefixSegment();

    std::uint16_t PrefixSegment() const { return Prefix; }
    std::uint16_t CodeSegment() const { return Code; }
    std::uint16_t DataSegment() const { return Data; }
    std::uint16_t HeapStartSegment() const { return HeapStart; }
    std::uint16_t HeapEndSegment() const { return HeapEnd; }

    // The far address of the procedure `identity` stands for: the one given to it since the
    // load, or the next one in the code segment (Fresh: the machine has yet to put the
    // procedure there).
    struct CodePlace {
        FarPtr Address;
        bool Fresh;
    };
    CodePlace PlaceProcedure(std::uintptr_t identity);

private:
    Memory& Mem;
    std::uint16_t Prefix = 0;
    std::uint16_t Code = 0;
    std::uint16_t Data = 0;
    std::uint16_t HeapStart = 0;
    std::uint16_t HeapEnd = 0;
    std::map<std::uintptr_t, FarPtr> Procedures;
    std::uint16_t NextProcedureOffset = 0;
};

}  // namespace pc
