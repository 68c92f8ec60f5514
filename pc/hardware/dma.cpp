#include "pc/hardware/dma.h"

#include <algorithm>

#include "pc/memory.h"

namespace pc {

bool DmaController::TakeHighByte() {
    bool high = HighByteNext;
    HighByteNext = !HighByteNext;
    return high;
}

void DmaController::SetByte(std::uint16_t& reg, bool high, std::uint8_t value) {
    reg = high ? static_cast<std::uint16_t>((reg & 0x00FF) | (value << 8))
               : static_cast<std::uint16_t>((reg & 0xFF00) | value);
}

std::uint8_t DmaController::Read(std::uint16_t port, Nanoseconds now) {
    if (Requester) Requester->CatchUp(now);
    switch (port) {
        case Channel1AddressPort: {
            bool high = TakeHighByte();
            return static_cast<std::uint8_t>(high ? CurrentAddress >> 8 : CurrentAddress);
        }
        case Channel1CountPort: {
            bool high = TakeHighByte();
            return static_cast<std::uint8_t>(high ? CurrentCount >> 8 : CurrentCount);
        }
        case StatusPort: {
            std::uint8_t status = Status;
            Status = 0;
            return status;
        }
        case Channel1PagePort:
            return Page;
        default:
            return 0xFF;
    }
}

void DmaController::Write(std::uint16_t port, std::uint8_t value, Nanoseconds now) {
    if (Requester) Requester->CatchUp(now);
    switch (port) {
        case Channel1AddressPort: {
            bool high = TakeHighByte();
            SetByte(BaseAddress, high, value);
            SetByte(CurrentAddress, high, value);
            break;
        }
        case Channel1CountPort: {
            bool high = TakeHighByte();
            SetByte(BaseCount, high, value);
            SetByte(CurrentCount, high, value);
            break;
        }
        case SingleMaskPort: {
            auto bit = static_cast<std::uint8_t>(1u << (value & 3));
            Masks = (value & MaskBit) ? (Masks | bit) : static_cast<std::uint8_t>(Masks & ~bit);
            break;
        }
        case ModePort:
            if ((value & 3) == 1) Mode = value;
            break;
        case ClearFlipFlopPort:
            HighByteNext = false;
            break;
        case MasterClearPort:
            HighByteNext = false;
            Masks = 0x0F;
            Status = 0;
            break;
        case Channel1PagePort:
            Page = value;
            break;
        default:
            break;
    }
}

std::optional<std::uint8_t> DmaController::RequestByte() {
    if (Channel1Masked()) return std::nullopt;
    std::uint8_t byte = 0xFF;
    if (TransferType() == DmaTransfer::ReadMemory) byte = Ram.Read8(Channel1PhysicalAddress());
    CurrentAddress =
        static_cast<std::uint16_t>(Decrement() ? CurrentAddress - 1 : CurrentAddress + 1);
    if (CurrentCount-- == 0) {
        // Terminal count.
        Status |= 0x02;
        if (AutoInitialise()) {
            CurrentAddress = BaseAddress;
            CurrentCount = BaseCount;
        } else {
            Masks |= 0x02;
        }
    }
    return byte;
}

std::uint32_t DmaController::RequestBytes(std::span<std::uint8_t> bytes) {
    std::uint32_t done = 0;
    while (done < bytes.size() && !Channel1Masked()) {
        // A run that stays inside the address's 64 KB page and ends at terminal count at most.
        auto wanted = static_cast<std::uint32_t>(bytes.size() - done);
        std::uint32_t toPageEnd =
            Decrement() ? std::uint32_t{CurrentAddress} + 1 : 0x10000u - CurrentAddress;
        std::uint32_t toTerminal = std::uint32_t{CurrentCount} + 1;
        std::uint32_t run = std::min({wanted, toPageEnd, toTerminal});
        std::uint8_t* out = bytes.data() + done;
        if (TransferType() != DmaTransfer::ReadMemory) {
            std::fill_n(out, run, std::uint8_t{0xFF});
        } else if (!Decrement()) {
            Ram.CopyOut(Channel1PhysicalAddress(), out, run);
        } else {
            for (std::uint32_t i = 0; i < run; ++i) {
                out[i] = Ram.Read8(Channel1PhysicalAddress() - i);
            }
        }
        CurrentAddress =
            static_cast<std::uint16_t>(Decrement() ? CurrentAddress - run : CurrentAddress + run);
        done += run;
        if (run == toTerminal) {
            Status |= 0x02;
            if (AutoInitialise()) {
                CurrentAddress = BaseAddress;
                CurrentCount = BaseCount;
            } else {
                CurrentCount = 0xFFFF;
                Masks |= 0x02;
            }
        } else {
            CurrentCount = static_cast<std::uint16_t>(CurrentCount - run);
        }
    }
    return done;
}

std::optional<std::uint32_t> DmaController::BytesAvailable() const {
    if (Channel1Masked()) return 0;
    if (AutoInitialise()) return std::nullopt;
    return std::uint32_t{CurrentCount} + 1;
}

}  // namespace pc
