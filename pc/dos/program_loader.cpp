#include "pc/dos/program_loader.h"

#include <algorithm>

#include "pc/dos/runtime.h"
#include "pc/machine.h"
#include "pc/memory.h"

namespace pc {

namespace {

// Where the program's image puts things, in paragraphs from its program segment prefix.
constexpr std::uint16_t PrefixParagraphs = 0x10;
constexpr std::uint16_t CodeParagraphs = 0x100;
constexpr std::uint16_t DataParagraphs = 0x1000;
// The end of conventional memory, where the video memory begins.
constexpr std::uint16_t MemoryEndSegment = 0xA000;
// How far apart the program's procedures lie in its code segment.
constexpr std::uint16_t ProcedureSpacing = 16;

}  // namespace

std::uint16_t ProgramLoader::HighestPrefixSegment() {
    constexpr std::uint32_t heapParagraphs = (Runtime::MinimumHeap + 15) / 16;
    return static_cast<std::uint16_t>(0xA000u - heapParagraphs - Runtime::StackParagraphs -
                                      DataParagraphs - CodeParagraphs - PrefixParagraphs);
}

void ProgramLoader::Load(std::uint16_t prefixSegment, std::uint32_t heapBytes) {
    Prefix = prefixSegment;
    Code = static_cast<std::uint16_t>(Prefix + PrefixParagraphs);
    Data = static_cast<std::uint16_t>(Code + CodeParagraphs);
    HeapStart = static_cast<std::uint16_t>(Data + DataParagraphs + Runtime::StackParagraphs);
    std::uint32_t available =
        HeapStart < MemoryEndSegment ? (MemoryEndSegment - std::uint32_t{HeapStart}) * 16 : 0;
    std::uint32_t wanted = heapBytes ? heapBytes : Runtime::MaximumHeap;
    std::uint32_t heap = std::min({available, wanted, Runtime::MaximumHeap});
    if (heap < Runtime::MinimumHeap) throw MachineReset{"Program too big to fit in memory"};
    HeapEnd = static_cast<std::uint16_t>(HeapStart + heap / 16);
    NextProcedureOffset = 0;
    Procedures.clear();
    // The program segment prefix: the exit call at its start, an empty command tail.
    std::uint32_t psp = Linear(Prefix, 0);
    Mem.Fill(psp, 0, 0x100);
    Mem.Write16(psp, 0x20CD);
    Mem.Write8(psp + 0x81, 0x0D);
}

ProgramLoader::CodePlace ProgramLoader::PlaceProcedure(std::uintptr_t identity) {
    if (auto found = Procedures.find(identity); found != Procedures.end()) {
        return {found->second, false};
    }
    FarPtr address{NextProcedureOffset, Code};
    NextProcedureOffset = static_cast<std::uint16_t>(NextProcedureOffset + ProcedureSpacing);
    Procedures[identity] = address;
    return {address, true};
}

}  // namespace pc
