// The captures' own rules, checked on their writers: the trace's runs of equal reads against the
// reads on the bus, and the WAV file's layout for an odd number of samples.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "host/capture/output_file.h"
#include "host/capture/trace_writer.h"
#include "host/capture/wav_writer.h"
#include "pc/machine.h"
#include "pc/system.h"
#include "tests/support/program_runs.h"

namespace {

std::string ReadText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Three frames of waiting for the retrace with a DAC write between them, by ReadUntil or read
// by read; returns the trace and the number of reads.
std::pair<std::string, std::uint64_t> TraceOfPolling(bool skipping,
                                                     const std::filesystem::path& file) {
    std::uint64_t reads = 0;
    {
        pc::Machine machine;
        machine.Advance(2'345'678);
        host::OutputErrors errors;
        host::OutputFile out(file.string(), errors);
        host::TraceWriter trace(out, machine.Video().Timing());
        machine.AddObserver(&trace);
        for (int frame = 0; frame < 3; ++frame) {
            if (skipping) {
                pc::ReadUntil(0x3DA, 0x08, 0x08);
                pc::ReadUntil(0x3DA, 0x08, 0x00);
            } else {
                while (++reads, !(pc::In(0x3DA) & 0x08)) {
                }
                while (++reads, pc::In(0x3DA) & 0x08) {
                }
            }
            pc::Out(0x3C8, static_cast<std::uint8_t>(frame));
        }
        machine.RemoveObserver(&trace);
        trace.Flush();
        EXPECT_TRUE(out.Close());
    }
    return {ReadText(file), reads};
}

// A run of equal reads is one line "in PORT VALUE xCOUNT" at the time of the first, whether the
// machine skipped the reads or the program made each one: both give the same text, and the
// counts add up to the reads the program made.
TEST(Trace, RunsOfReadsCountEveryReadOnTheBus) {
    std::filesystem::path folder = test::ScratchFolder();
    auto [skipped, none] = TraceOfPolling(true, folder / "skipped.txt");
    auto [plain, reads] = TraceOfPolling(false, folder / "plain.txt");
    EXPECT_EQ(skipped, plain);
    ASSERT_GT(reads, 10'000u);

    std::uint64_t counted = 0;
    int runs = 0;
    std::istringstream lines(plain);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string time, frame, event, port, value, count;
        fields >> time >> frame >> event >> port >> value >> count;
        if (event != "in") continue;
        EXPECT_EQ(port, "3da") << line;
        if (count.empty()) {
            ++counted;
        } else {
            ASSERT_EQ(count[0], 'x') << line;
            counted += std::stoull(count.substr(1));
            ++runs;
        }
    }
    EXPECT_EQ(counted, reads);
    EXPECT_GE(runs, 6);  // at least the two waits of each frame
}

std::uint32_t Le32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

// The data chunk holds exactly the samples; an odd one is followed by a pad byte of 0, which the
// RIFF size counts, as RIFF wants every chunk to start at an even offset.
TEST(Wav, OddNumberOfSamplesGetsThePadByte) {
    std::filesystem::path folder = test::ScratchFolder();
    for (std::size_t count :
         {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{513}, std::size_t{514}}) {
        std::filesystem::path file = folder / ("card" + std::to_string(count) + ".wav");
        host::WavWriter wav(file.string());
        std::vector<std::uint8_t> samples(count, 0x90);
        wav.Samples(samples, 125);
        host::OutputErrors errors;
        ASSERT_TRUE(wav.Finish(errors)) << count;
        std::string bytes = ReadText(file);
        std::size_t pad = count & 1;
        ASSERT_EQ(bytes.size(), 44 + count + pad) << count;
        EXPECT_EQ(Le32(bytes, 4), 36 + count + pad) << count;
        EXPECT_EQ(Le32(bytes, 24), 8000u) << count;
        EXPECT_EQ(Le32(bytes, 40), count) << count;
        if (pad) {
            EXPECT_EQ(bytes.back(), '\0') << count;
        }
        if (count) {
            EXPECT_EQ(static_cast<std::uint8_t>(bytes[44 + count - 1]), 0x90) << count;
        }
    }
}

}  // namespace
