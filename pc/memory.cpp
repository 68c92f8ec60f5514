#include "pc/memory.h"

#include <algorithm>

namespace pc {

namespace {

// The address space of the machine switched off last, for the next one. The machines of one
// process live on one thread, as the program does.
std::uint8_t* SpareSpace = nullptr;

}  // namespace

Memory::Memory() {
    if (SpareSpace) {
        Bytes.reset(SpareSpace);
        SpareSpace = nullptr;
        std::memset(Bytes.get(), 0, MemorySize);
        return;
    }
    Bytes.reset(static_cast<std::uint8_t*>(std::calloc(MemorySize, 1)));
    if (!Bytes) throw std::bad_alloc();
}

void Memory::ReleaseSpareSpace() {
    std::free(SpareSpace);
    SpareSpace = nullptr;
}

void Memory::Release::operator()(std::uint8_t* bytes) const {
    if (!SpareSpace) {
        SpareSpace = bytes;
    } else {
        std::free(bytes);
    }
}

void Memory::CopyIn(std::uint32_t linear, const void* source, std::uint32_t count) {
    const auto* bytes = static_cast<const std::uint8_t*>(source);
    linear %= MemorySize;
    while (count > 0) {
        std::uint32_t run = std::min(count, MemorySize - linear);
        std::memcpy(Bytes.get() + linear, bytes, run);
        bytes += run;
        count -= run;
        linear = 0;
    }
}

void Memory::CopyOut(std::uint32_t linear, void* target, std::uint32_t count) const {
    auto* bytes = static_cast<std::uint8_t*>(target);
    linear %= MemorySize;
    while (count > 0) {
        std::uint32_t run = std::min(count, MemorySize - linear);
        std::memcpy(bytes, Bytes.get() + linear, run);
        bytes += run;
        count -= run;
        linear = 0;
    }
}

void Memory::Fill(std::uint32_t linear, std::uint8_t value, std::uint32_t count) {
    linear %= MemorySize;
    while (count > 0) {
        std::uint32_t run = std::min(count, MemorySize - linear);
        std::memset(Bytes.get() + linear, value, run);
        count -= run;
        linear = 0;
    }
}

}  // namespace pc
