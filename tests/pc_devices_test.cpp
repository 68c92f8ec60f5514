// The devices as a program sees them through their ports: the DAC, the interrupt controller,
// the keyboard and its controller, and the BIOS's own keyboard handler.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <tuple>

#include "pc/firmware/bios.h"
#include "pc/machine.h"
#include "pc/system.h"
#include "tests/support/bus_recorder.h"

namespace {

TEST(Dac, WriteAndReadSidesKeepIndexesOfTheirOwn) {
    pc::Machine machine;
    pc::Out(0x3C8, 10);
    for (std::uint8_t v : {1, 2, 3, 4, 5, 0xFF}) pc::Out(0x3C9, v);
    EXPECT_EQ(pc::In(0x3C8), 12);  // two entries written
    pc::Out(0x3C7, 10);
    EXPECT_EQ(pc::In(0x3C7), 3);  // read mode
    std::vector<std::uint8_t> read;
    for (int i = 0; i < 6; ++i) read.push_back(pc::In(0x3C9));
    EXPECT_EQ(read, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 0x3F}));  // 6 bits kept
}

TEST(Dac, EntryChangesOnlyWhenItsThirdComponentArrives) {
    pc::Machine machine;
    auto before = machine.Video().Dac();
    pc::Out(0x3C8, 1);
    pc::Out(0x3C9, 50);
    pc::Out(0x3C9, 51);
    EXPECT_EQ(machine.Video().Dac(), before);
    pc::Out(0x3C9, 52);
    EXPECT_EQ(machine.Video().Dac()[3], 50);
    EXPECT_EQ(machine.Video().Dac()[5], 52);
}

TEST(Pic, PriorityMaskAndEndOfInterrupt) {
    pc::Pic pic;
    pic.Write(pc::Pic::MaskPort, 0x00);
    pic.Raise(7);
    pic.Raise(1);
    ASSERT_EQ(pic.PendingLine(), 1);
    pic.Acknowledge(1);
    EXPECT_EQ(pic.PendingLine(), std::nullopt);  // line 7 waits for line 1's end
    pic.Write(pc::Pic::CommandPort, 0x20);
    EXPECT_EQ(pic.PendingLine(), 7);
    pic.Write(pc::Pic::MaskPort, 0x80);
    EXPECT_EQ(pic.PendingLine(), std::nullopt);  // masked, still requested
    EXPECT_EQ(pic.Requests(), 0x80);
}

// The answer to "anything pending" is kept as the registers change: after every raise,
// acknowledge, end of interrupt (non-specific and specific), mask write and ignored command, it
// is what the three registers give.
TEST(Pic, PendingAnswerFollowsEveryChangeOfTheRegisters) {
    pc::Pic pic;
    std::mt19937 random(8259);
    auto fromRegisters = [&pic]() -> std::optional<int> {
        for (int line = 0; line < 8; ++line) {
            if ((pic.InService() >> line) & 1) return std::nullopt;
            if (((pic.Requests() & ~pic.Mask()) >> line) & 1) return line;
        }
        return std::nullopt;
    };
    for (int step = 0; step < 5000; ++step) {
        int line = static_cast<int>(random() % 8);
        switch (random() % 6) {
            case 0:
                pic.Raise(line);
                break;
            case 1:
                if (auto pending = pic.PendingLine()) pic.Acknowledge(*pending);
                break;
            case 2:
                pic.Write(pc::Pic::CommandPort, 0x20);
                break;
            case 3:
                pic.Write(pc::Pic::CommandPort, static_cast<std::uint8_t>(0x60 | line));
                break;
            case 4:
                pic.Write(pc::Pic::MaskPort, static_cast<std::uint8_t>(random()));
                break;
            default:
                pic.Write(pc::Pic::CommandPort, 0x0B);  // OCW3: changes no register
                break;
        }
        ASSERT_EQ(pic.PendingLine(), fromRegisters()) << "step " << step;
    }
}

// A handler of our own on vector 9, to watch the bytes the keyboard controller delivers.
std::vector<std::uint8_t> Received;
void CollectingHandler() {
    Received.push_back(pc::In(0x60));
    pc::Out(0x20, 0x20);
}

std::vector<std::uint8_t> BytesFor(const std::vector<std::tuple<pc::Key, bool, double>>& changes,
                                   double untilMs) {
    pc::Machine machine;
    machine.LoadProgram();
    Received.clear();
    machine.Mem().WriteFar(9 * 4, pc::CodeAddress(&CollectingHandler));
    for (auto [key, down, ms] : changes) {
        machine.Keys().Schedule(key, down, static_cast<pc::Nanoseconds>(ms * pc::Millisecond));
    }
    machine.Idle(static_cast<pc::Nanoseconds>(untilMs * pc::Millisecond));
    return Received;
}

TEST(Keyboard, MakeAndBreakCodesWithPrefixes) {
    pc::Key a{0x1E, false};
    pc::Key up{0x48, true};
    auto bytes = BytesFor({{a, true, 1}, {up, true, 5}, {up, false, 10}, {a, false, 20}}, 30);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x1E, 0xE0, 0x48, 0xE0, 0xC8, 0x9E}));
}

TEST(Keyboard, TypematicRepeatOfTheLastKeyPressed) {
    pc::Key a{0x1E, false};
    pc::Key b{0x30, false};
    // Held 1 s: the make code, then repeats from 500 ms on at 10.9 a second.
    auto held = BytesFor({{a, true, 0}, {a, false, 1000}}, 1100);
    int makes = static_cast<int>(std::count(held.begin(), held.end(), 0x1E));
    EXPECT_EQ(makes, 1 + 1 + 5);  // at 0, 500, then 591.7 .. 958.7 ms
    EXPECT_EQ(held.back(), 0x9E);
    // A second key takes the repeat over; releasing it stops the repeat although A is down.
    auto two = BytesFor({{a, true, 0}, {b, true, 100}, {b, false, 200}, {a, false, 2000}}, 2100);
    EXPECT_EQ(two, (std::vector<std::uint8_t>{0x1E, 0x30, 0xB0, 0x9E}));
}

TEST(BiosKeyboard, KeysGoIntoTheBufferWithShiftStates) {
    pc::Machine machine;
    machine.Keys().Schedule({0x2A, false}, true, 1 * pc::Millisecond);   // left shift down
    machine.Keys().Schedule({0x1E, false}, true, 10 * pc::Millisecond);  // A
    machine.Keys().Schedule({0x1E, false}, false, 20 * pc::Millisecond);
    machine.Keys().Schedule({0x2A, false}, false, 30 * pc::Millisecond);
    machine.Keys().Schedule({0x1E, false}, true, 40 * pc::Millisecond);
    machine.Idle(60 * pc::Millisecond);
    pc::Bios& bios = machine.BiosServices();
    ASSERT_EQ(bios.BufferedKeyCount(), 2);
    EXPECT_EQ(bios.BufferedKey(0), 0x1E41);  // 'A'
    EXPECT_EQ(bios.BufferedKey(1), 0x1E61);  // 'a'
    EXPECT_EQ(machine.Mem().BiosByte(pc::Bios::ShiftFlagsField) & 0x03, 0);
}

// The BIOS's key buffer holds 15 keys (one of its 16 words stays free to tell full from empty):
// keys that come while it is full are lost, the ones before stay in order, and taking one out
// makes room for the next.
TEST(BiosKeyboard, FullBufferDropsFurtherKeys) {
    pc::Machine machine;
    constexpr std::uint8_t Letters[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18,
                                        0x19, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25};
    pc::Nanoseconds t = pc::Millisecond;
    for (std::uint8_t code : Letters) {
        machine.Keys().Schedule({code, false}, true, t);
        machine.Keys().Schedule({code, false}, false, t + 5 * pc::Millisecond);
        t += 10 * pc::Millisecond;
    }
    machine.Idle(t);
    pc::Bios& bios = machine.BiosServices();
    ASSERT_EQ(bios.BufferedKeyCount(), 15);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(bios.BufferedKey(i) >> 8, Letters[i]) << i;

    // A reader takes the oldest key out, as one reading the buffer moves its head on.
    pc::Memory& mem = machine.Mem();
    mem.SetBiosWord(pc::Bios::BufferHeadField,
                    static_cast<std::uint16_t>(mem.BiosWord(pc::Bios::BufferHeadField) + 2));
    machine.Keys().Schedule({0x2C, false}, true, t + pc::Millisecond);  // Z
    machine.Idle(10 * pc::Millisecond);
    ASSERT_EQ(bios.BufferedKeyCount(), 15);
    EXPECT_EQ(bios.BufferedKey(14), 0x2C7A);
}

TEST(BiosKeyboard, CtrlAltDelRestartsTheMachine) {
    pc::Machine machine;
    test::BusRecorder recorder(machine);
    machine.Keys().Schedule({0x1D, false}, true, 1 * pc::Millisecond);
    machine.Keys().Schedule({0x38, false}, true, 5 * pc::Millisecond);
    machine.Keys().Schedule({0x53, false}, true, 10 * pc::Millisecond);
    EXPECT_THROW(machine.Idle(50 * pc::Millisecond), pc::MachineReset);
    ASSERT_FALSE(recorder.Events.empty());
    EXPECT_EQ(recorder.Events.back().What, test::BusEvent::Kind::Reset);
}

// A far jump never comes back: to the reset entry, to where there is no code, or to code that
// returns, the machine is gone, and the trace sees the reset.
void ReturningProcedure() {}

TEST(Processor, FarJumpEndsInAReset) {
    struct Case {
        const char* Name;
        bool ToProcedure;
        pc::FarPtr Target;
        const char* ReasonPart;
    };
    const Case cases[] = {{"reset entry", false, pc::ResetEntry, "reset entry FFFF:0000"},
                          {"no code", false, {0x0010, 0x5000}, "5000:0010, where there is no code"},
                          {"returning code", true, {}, "returned after a jump"}};
    for (const Case& c : cases) {
        pc::Machine machine;
        machine.LoadProgram();
        test::BusRecorder recorder(machine);
        pc::FarPtr target = c.ToProcedure ? pc::CodeAddress(&ReturningProcedure) : c.Target;
        try {
            pc::FarJump(target);
            ADD_FAILURE() << c.Name << ": the jump returned";
        } catch (const pc::MachineReset& reset) {
            EXPECT_NE(reset.Reason.find(c.ReasonPart), std::string::npos)
                << c.Name << ": " << reset.Reason;
        }
        ASSERT_FALSE(recorder.Events.empty()) << c.Name;
        EXPECT_EQ(recorder.Events.back().What, test::BusEvent::Kind::Reset) << c.Name;
    }
}

TEST(Interrupts, DeliveredOnlyWhileTheFlagIsSet) {
    pc::Machine machine;
    machine.LoadProgram();
    Received.clear();
    machine.Mem().WriteFar(9 * 4, pc::CodeAddress(&CollectingHandler));
    machine.Keys().Schedule({0x1E, false}, true, 0);
    pc::DisableInterrupts();
    machine.Advance(5 * pc::Millisecond);
    machine.SafePoint();
    EXPECT_TRUE(Received.empty());
    pc::EnableInterrupts();  // a safe point of its own
    EXPECT_EQ(Received, (std::vector<std::uint8_t>{0x1E}));
    EXPECT_TRUE(pc::InterruptsEnabled());
}

}  // namespace
