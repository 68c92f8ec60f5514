// The 8237's channel 1 as the sound card and the program use it: the shared flip-flop, the
// count down to FFFFh, the page that the address never carries into, auto-initialisation.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "pc/hardware/dma.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/system.h"

namespace {

void Program(pc::DmaController& dma, std::uint8_t mode, std::uint16_t address, std::uint16_t count,
             std::uint8_t page) {
    dma.Write(0x0C, 0, 0);
    dma.Write(0x0B, mode, 0);
    dma.Write(0x02, pc::LowByte(address), 0);
    dma.Write(0x02, pc::HighByte(address), 0);
    dma.Write(0x03, pc::LowByte(count), 0);
    dma.Write(0x03, pc::HighByte(count), 0);
    dma.Write(0x83, page, 0);
    dma.Write(0x0A, 0x01, 0);
}

std::uint16_t ReadCount(pc::DmaController& dma) {
    dma.Write(0x0C, 0, 0);
    std::uint8_t low = dma.Read(0x03, 0);
    return pc::MakeWord(dma.Read(0x03, 0), low);
}

TEST(DmaChannel1, FlipFlopIsSharedByAddressAndCountAndToggledByEveryAccess) {
    pc::Memory memory;
    pc::DmaController dma(memory);
    dma.Write(0x0C, 0, 0);
    dma.Write(0x02, 0x34, 0);
    dma.Write(0x02, 0x12, 0);
    dma.Write(0x03, 0x78, 0);            // low byte of the count
    EXPECT_EQ(dma.Read(0x02, 0), 0x12);  // the flip-flop points at a high byte now
    dma.Write(0x0C, 0, 0);
    EXPECT_EQ(dma.Read(0x02, 0), 0x34);
    EXPECT_EQ(dma.Read(0x02, 0), 0x12);
    EXPECT_EQ(dma.Channel1Count(), 0xFF78);
}

TEST(DmaChannel1, ReadTransferCountsDownToFfffAndMasksItself) {
    pc::Memory memory;
    for (std::uint32_t i = 0; i < 4; ++i)
        memory.Write8(0x31000 + i, static_cast<std::uint8_t>(i + 1));
    pc::DmaController dma(memory);
    Program(dma, 0x49, 0x1000, 3, 0x03);
    EXPECT_FALSE(dma.Channel1Masked());
    EXPECT_EQ(dma.BytesAvailable(), 4u);
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 4; ++i) bytes.push_back(dma.RequestByte().value());
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(ReadCount(dma), 0xFFFF);
    EXPECT_TRUE(dma.Channel1Masked());
    EXPECT_EQ(dma.RequestByte(), std::nullopt);
    EXPECT_EQ(dma.Read(0x08, 0) & 0x02, 0x02);  // terminal count, cleared by the read
    EXPECT_EQ(dma.Read(0x08, 0), 0x00);
}

TEST(DmaChannel1, AddressWrapsWithinItsPage) {
    pc::Memory memory;
    memory.Write8(0x1FFFF, 0xAA);
    memory.Write8(0x10000, 0xBB);
    memory.Write8(0x20000, 0xCC);
    pc::DmaController dma(memory);
    Program(dma, 0x49, 0xFFFF, 1, 0x01);
    EXPECT_EQ(dma.RequestByte(), 0xAA);
    EXPECT_EQ(dma.RequestByte(), 0xBB);  // 10000h, not 20000h
    EXPECT_EQ(dma.Channel1Page(), 0x01);
}

TEST(DmaChannel1, AutoInitialisationReloadsAndStaysOpen) {
    pc::Memory memory;
    memory.Write8(0x5000, 7);
    memory.Write8(0x5001, 8);
    pc::DmaController dma(memory);
    Program(dma, 0x59, 0x5000, 1, 0x00);
    EXPECT_EQ(dma.BytesAvailable(), std::nullopt);
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 5; ++i) bytes.push_back(dma.RequestByte().value());
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{7, 8, 7, 8, 7}));
    EXPECT_FALSE(dma.Channel1Masked());
}

TEST(DmaChannel1, MaskedOrNotReadingChannelGivesTheCardNothingUsable) {
    pc::Memory memory;
    memory.Write8(0x100, 0x11);
    pc::DmaController dma(memory);
    Program(dma, 0x45, 0x100, 0, 0x00);  // a write-to-memory transfer
    EXPECT_EQ(dma.RequestByte(), 0xFF);
    EXPECT_EQ(memory.Read8(0x100), 0x11);
    Program(dma, 0x49, 0x100, 0, 0x00);
    dma.Write(0x0A, 0x05, 0);
    EXPECT_EQ(dma.BytesAvailable(), 0u);
    EXPECT_EQ(dma.RequestByte(), std::nullopt);
    EXPECT_EQ(dma.Channel1Count(), 0x0000);  // nothing moved
}

TEST(DmaChannel1, PortsReachTheControllerOnTheMachine) {
    pc::Machine machine;
    pc::Out(0x0C, 0);
    pc::Out(0x03, 0xFF);
    pc::Out(0x03, 0x07);
    pc::Out(0x83, 0x02);
    pc::Out(0x0A, 0x01);
    EXPECT_EQ(machine.Dma().Channel1Count(), 0x07FF);
    EXPECT_EQ(pc::In(0x83), 0x02);
    EXPECT_FALSE(machine.Dma().Channel1Masked());
    pc::Out(0x0A, 0x05);
    EXPECT_TRUE(machine.Dma().Channel1Masked());
}

}  // namespace

// A run of requests against the same requests one by one, on two controllers programmed alike:
// across the page's end, up to and past terminal count, with auto-initialisation, counting
// down, for every transfer type, and with runs shorter and longer than what is left.
TEST(DmaChannel1, RunOfRequestsEqualsTheRequestsOneByOne) {
    struct Case {
        std::uint8_t Mode;
        std::uint16_t Address;
        std::uint16_t Count;
        std::uint8_t Page;
        std::uint32_t Run;
    };
    const Case cases[] = {
        {0x49, 0x1000, 99, 0x03, 40},     // a run shorter than the transfer
        {0x49, 0x1000, 99, 0x03, 300},    // longer: it stops at terminal count
        {0x49, 0xFFF0, 0x40, 0x01, 100},  // across the page's end, which it wraps round
        {0x59, 0x5000, 9, 0x00, 35},      // auto-initialisation: past terminal count
        {0x69, 0x0008, 20, 0x02, 30},     // address counting down, below 0 within the page
        {0x45, 0x2000, 5, 0x00, 10},      // a write transfer gives FFh
        {0x49, 0xFFFF, 0, 0x10, 5},       // one byte, at the top of the address space
    };
    pc::Memory memory;
    for (std::uint32_t i = 0; i < pc::MemorySize; ++i) {
        memory.Write8(i, static_cast<std::uint8_t>(i * 7 + (i >> 8)));
    }
    for (const Case& c : cases) {
        pc::DmaController single(memory);
        pc::DmaController run(memory);
        Program(single, c.Mode, c.Address, c.Count, c.Page);
        Program(run, c.Mode, c.Address, c.Count, c.Page);
        std::vector<std::uint8_t> expected;
        for (std::uint32_t i = 0; i < c.Run; ++i) {
            std::optional<std::uint8_t> byte = single.RequestByte();
            if (!byte) break;
            expected.push_back(*byte);
        }
        std::vector<std::uint8_t> moved(c.Run);
        moved.resize(run.RequestBytes(moved));
        EXPECT_EQ(moved, expected) << "mode " << int{c.Mode} << " address " << c.Address;
        EXPECT_EQ(run.Channel1Address(), single.Channel1Address());
        EXPECT_EQ(run.Channel1Count(), single.Channel1Count());
        EXPECT_EQ(run.Channel1Masked(), single.Channel1Masked());
        EXPECT_EQ(run.Read(0x08, 0), single.Read(0x08, 0));
    }
}
