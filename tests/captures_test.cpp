// The captures' own rules, checked on their writers: the trace's runs of equal reads against the
// reads on the bus, and the WAV file's layouts: plain, streamed (a pipe), RF64 past the plain
// file's limit, and the card's changes of rate.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "host/capture/output_file.h"
#include "host/capture/trace_writer.h"
#include "host/capture/wav_writer.h"
#include "pc/machine.h"
#include "pc/system.h"
#include "tests/support/program_runs.h"
#include "tests/support/video_file.h"

namespace {

using test::ReadText;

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
        host::OutputErrors errors;
        host::WavWriter wav(std::make_unique<host::OutputFile>(file.string(), errors));
        std::vector<std::uint8_t> samples(count, 0x90);
        wav.Samples(samples, 125);
        ASSERT_TRUE(wav.Finish()) << count;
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

std::uint64_t Le64(const std::string& bytes, std::size_t at) {
    return Le32(bytes, at) | std::uint64_t{Le32(bytes, at + 4)} << 32;
}

// Samples 0..255 over and over.
std::vector<std::uint8_t> Ramp(std::size_t count) {
    std::vector<std::uint8_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<std::uint8_t>(i);
    return samples;
}

// A pipe's write end as an output file, and what reached its read end (small amounts: what
// the pipe holds).
struct PipeOutput {
    int Ends[2] = {-1, -1};
    PipeOutput() { EXPECT_EQ(::pipe(Ends), 0); }
    ~PipeOutput() { ::close(Ends[0]); }
    std::string Read() {
        std::string bytes;
        char buffer[4096];
        for (ssize_t n; (n = ::read(Ends[0], buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
        return bytes;
    }
};

// A stream of known samples as plain WAV, as RF64 once past the plain limit (a small one here,
// standing for 4 GiB), and on a pipe always with the header of a stream of unknown length; all
// three read back by libavformat as the same samples.
TEST(Wav, PlainRf64AndStreamedLayouts) {
    std::filesystem::path folder = test::ScratchFolder();
    struct Case {
        std::size_t Samples;
        bool Pipe;
        const char* Layout;
    };
    constexpr std::uint64_t Limit = 1000;
    for (const Case& c : {Case{1000, false, "plain"}, Case{1001, false, "RF64"},
                          Case{5000, false, "RF64"}, Case{1001, true, "streamed"}}) {
        SCOPED_TRACE(std::to_string(c.Samples) + " samples, " + c.Layout);
        std::filesystem::path file = folder / (std::to_string(c.Samples) + c.Layout + ".wav");
        host::OutputErrors errors;
        PipeOutput pipe;
        auto out = c.Pipe ? std::make_unique<host::OutputFile>(file.string(), pipe.Ends[1], errors)
                          : std::make_unique<host::OutputFile>(file.string(), errors);
        EXPECT_EQ(out->Seekable(), !c.Pipe);
        std::vector<std::uint8_t> samples = Ramp(c.Samples);
        {
            host::WavStream wav(*out, 22050, Limit);
            // In pieces, as the card hands them over.
            for (std::size_t at = 0; at < samples.size(); at += 300) {
                wav.Write(
                    std::span(samples).subspan(at, std::min<std::size_t>(300, c.Samples - at)));
            }
            EXPECT_TRUE(wav.Finish());
        }
        ASSERT_TRUE(out->Close());
        if (c.Pipe)
            test::WriteBytes(file, [&] {
                std::string bytes = pipe.Read();
                return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
            }());
        std::string bytes = ReadText(file);
        std::size_t pad = c.Samples & 1;
        std::string layout = c.Layout;
        std::size_t header = layout == "RF64" ? 80 : 44;
        ASSERT_EQ(bytes.size(), header + c.Samples + (c.Pipe ? 0 : pad));
        EXPECT_EQ(bytes.substr(header, c.Samples), std::string(samples.begin(), samples.end()));
        if (layout == "plain") {
            EXPECT_EQ(bytes.substr(0, 4), "RIFF");
            EXPECT_EQ(Le32(bytes, 4), 36 + c.Samples + pad);
            EXPECT_EQ(Le32(bytes, 40), c.Samples);
        } else if (layout == "RF64") {
            EXPECT_EQ(bytes.substr(0, 16), std::string("RF64\xFF\xFF\xFF\xFFWAVEds64", 16));
            EXPECT_EQ(Le32(bytes, 16), 28u);
            EXPECT_EQ(Le64(bytes, 20), bytes.size() - 8);  // the RIFF size
            EXPECT_EQ(Le64(bytes, 28), c.Samples);         // the data's
            EXPECT_EQ(Le64(bytes, 36), c.Samples);         // sample frames
            EXPECT_EQ(bytes.substr(48, 4), "fmt ");
            EXPECT_EQ(bytes.substr(72, 8), std::string("data\xFF\xFF\xFF\xFF", 8));
        } else {
            EXPECT_EQ(Le32(bytes, 4), 0xFFFFFFFFu);
            EXPECT_EQ(Le32(bytes, 40), 0xFFFFFFFFu);
        }
        EXPECT_EQ(Le32(bytes, header - 20), 22050u);  // the rate, in the format chunk
        test::VideoFile read = test::ReadVideo(file);
        ASSERT_TRUE(read.Opened);
        EXPECT_EQ(read.AudioRateHz, 22050);
        ASSERT_EQ(read.Audio.size(), c.Samples);
        EXPECT_EQ(read.Audio[1], (1 - 128) / 128.0f);
        EXPECT_FALSE(errors.Any());
    }
}

// The card's WAV has one rate throughout: the power-on silence before the program's rate is
// left out; a change of rate after the sound began starts the file afresh where it can be
// rewritten, and is a failed output, said with its reason, on a pipe.
TEST(Wav, TheCardsRateChanges) {
    std::filesystem::path folder = test::ScratchFolder();
    std::vector<std::uint8_t> silence(700, 0x80);
    std::vector<std::uint8_t> sound = Ramp(300);
    for (bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "pipe" : "file");
        std::filesystem::path file = folder / (pipe ? "pipe.wav" : "file.wav");
        std::string said;
        std::FILE* messages = std::tmpfile();
        {
            host::OutputErrors errors(messages);
            PipeOutput output;
            host::WavWriter wav(
                pipe ? std::make_unique<host::OutputFile>(file.string(), output.Ends[1], errors)
                     : std::make_unique<host::OutputFile>(file.string(), errors));
            wav.Samples(silence, 125);  // power-on, 8000 Hz
            wav.Samples(sound, 43);     // the program's rate, 23256 Hz
            wav.Samples(silence, 43);
            EXPECT_EQ(wav.SampleCount(), 1000u);
            wav.Samples(sound, 45);  // and another
            EXPECT_EQ(wav.Finish(), !pipe);
            if (pipe) {
                std::string bytes = output.Read();
                // What went out before the change: the header, the sound and the silence.
                EXPECT_EQ(bytes.size(), 44u + 1000u);
                EXPECT_EQ(Le32(bytes, 24), 23256u);
                EXPECT_EQ(bytes.substr(44, 300), std::string(sound.begin(), sound.end()));
            }
        }
        std::rewind(messages);
        for (int ch; (ch = std::fgetc(messages)) != EOF;) said += static_cast<char>(ch);
        std::fclose(messages);
        if (pipe) {
            EXPECT_EQ(said, "zorbitex: cannot write " + file.string() +
                                ": the sound changed its rate after the start, which a stream "
                                "cannot take\n");
            continue;
        }
        EXPECT_EQ(said, "");
        std::string bytes = ReadText(file);
        EXPECT_EQ(bytes.size(), 44u + 300u);
        EXPECT_EQ(Le32(bytes, 24), 22222u);  // 1,000,000 / 45
        EXPECT_EQ(bytes.substr(44), std::string(sound.begin(), sound.end()));
    }
}

}  // namespace
