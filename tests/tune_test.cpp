// The tune as shipped: the module file make_tune wrote, read back byte by byte and checked
// against what this program's player needs: the 31-sample "M.K." layout, samples and loops in
// bounds, a song that never ends, one to two minutes to its jump back, and every effect in use.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "intro/assets/module_check_value.h"

namespace {

constexpr int HeaderBytes = 1084;
constexpr int PatternBytes = 1024;
constexpr int Slots = 31;
constexpr int Rows = 64;
constexpr int Channels = 4;

constexpr std::array<int, 36> Periods = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
    302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

struct Sample {
    std::string Name;
    int Length = 0;  // bytes
    int Volume = 0;
    int LoopStart = 0;  // bytes
    int LoopWords = 0;  // as in the file; 0 or 1 = no loop
    std::vector<std::int8_t> Data;
};

struct Cell {
    int Period = 0;
    int Sample = 0;
    int Effect = 0;
    int Param = 0;
};

struct Module {
    std::vector<std::uint8_t> Bytes;
    std::array<Sample, Slots> Samples;
    int SongLength = 0;
    int Tempo = 0;
    std::array<int, 128> Orders{};
    int PatternCount = 0;

    Cell At(int pattern, int row, int channel) const {
        const std::size_t at =
            HeaderBytes + static_cast<std::size_t>(pattern) * PatternBytes + row * 16 + channel * 4;
        const std::uint8_t* b = &Bytes[at];
        return Cell{(b[0] & 0x0f) << 8 | b[1], (b[0] & 0xf0) | b[2] >> 4, b[2] & 0x0f, b[3]};
    }
};

int Word(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes[at] << 8 | bytes[at + 1];
}

// Reads the header and sample data; a file too short for what its header promises leaves the
// missing samples without data (the size check below reports it).
Module ReadModule() {
    Module module;
    std::ifstream file(ZBX_BINARY_DIR "/zorbitex.ned", std::ios::binary);
    module.Bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (module.Bytes.size() < HeaderBytes) return module;
    const auto& b = module.Bytes;
    for (int i = 0; i < Slots; ++i) {
        const std::size_t at = 20 + static_cast<std::size_t>(i) * 30;
        Sample& s = module.Samples[i];
        s.Name.assign(b.begin() + at, b.begin() + at + 22);
        s.Name.erase(std::find(s.Name.begin(), s.Name.end(), '\0'), s.Name.end());
        s.Length = Word(b, at + 22) * 2;
        s.Volume = b[at + 25];
        s.LoopStart = Word(b, at + 26) * 2;
        s.LoopWords = Word(b, at + 28);
    }
    module.SongLength = b[950];
    module.Tempo = b[951];
    for (int i = 0; i < 128; ++i) module.Orders[i] = b[952 + i];
    module.PatternCount = *std::max_element(module.Orders.begin(), module.Orders.end()) + 1;
    std::size_t at = HeaderBytes + static_cast<std::size_t>(module.PatternCount) * PatternBytes;
    for (Sample& s : module.Samples) {
        if (at + s.Length > b.size()) break;
        for (int i = 0; i < s.Length; ++i) s.Data.push_back(static_cast<std::int8_t>(b[at + i]));
        at += s.Length;
    }
    return module;
}

// The player's samples per tick: (rate * 440 / 20500) * tempo / 120, down to a multiple of 4;
// a figure of 0 or below 16 counts as 120.
int SamplesPerTick(int mixingRate, int tempo) {
    const int figure = tempo < 16 ? 120 : tempo;
    return static_cast<int>(std::int64_t{mixingRate} * 440 * figure / (20500 * 120)) & ~3;
}

// The order flow as the player follows it: Fxx sets the speed (00 = no change), Bxx continues
// at order position xx + 1, Dxx at the next position's row 0.
struct Flow {
    bool RunsOff = false;              // playback went past the song length: the song ends
    std::optional<int> BackJumpOrder;  // the first jump to an earlier (or the same) position
    int BackJumpTarget = -1;
    std::int64_t TicksToBackJump = 0;
    bool Repeats = false;  // the flow came back to a row it had played at that speed
    std::set<int> OrdersPlayed;
    std::set<int> PatternsPlayed;
};

Flow FollowOrders(const Module& m) {
    Flow flow;
    std::set<std::tuple<int, int, int>> seen;
    int order = 0;
    int row = 0;
    int speed = 6;
    std::int64_t ticks = 0;
    for (int step = 0; step < 128 * Rows * 4; ++step) {
        if (order >= m.SongLength) {
            flow.RunsOff = true;
            return flow;
        }
        if (!seen.emplace(order, row, speed).second) {
            flow.Repeats = true;
            return flow;
        }
        flow.OrdersPlayed.insert(order);
        flow.PatternsPlayed.insert(m.Orders[order]);
        std::optional<int> jump;
        bool patternBreak = false;
        for (int c = 0; c < Channels; ++c) {
            const Cell cell = m.At(m.Orders[order], row, c);
            if (cell.Effect == 0xF && cell.Param != 0) speed = cell.Param;
            if (cell.Effect == 0xB) jump = cell.Param + 1;
            if (cell.Effect == 0xD) patternBreak = true;
        }
        ticks += speed;
        if (jump) {
            if (*jump <= order && !flow.BackJumpOrder) {
                flow.BackJumpOrder = order;
                flow.BackJumpTarget = *jump;
                flow.TicksToBackJump = ticks;
            }
            order = *jump;
            row = 0;
        } else if (patternBreak || row == Rows - 1) {
            ++order;
            row = 0;
        } else {
            ++row;
        }
    }
    return flow;
}

class TuneTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Tune = new Module(ReadModule()); }
    static void TearDownTestSuite() {
        delete Tune;
        Tune = nullptr;
    }
    void SetUp() override {
        ASSERT_GE(Tune->Bytes.size(), std::size_t{HeaderBytes})
            << "no module at " ZBX_BINARY_DIR "/zorbitex.ned";
    }
    static Module* Tune;
};

Module* TuneTest::Tune = nullptr;

TEST_F(TuneTest, HeaderIsA31SampleModuleWithItsCheckValue) {
    const Module& m = *Tune;
    EXPECT_EQ(std::string(m.Bytes.begin() + 1080, m.Bytes.begin() + 1084), "M.K.");
    EXPECT_NE(m.Bytes[0], 0) << "the title is empty";

    unsigned sum = 0;
    for (int i = 0; i < HeaderBytes; ++i) sum += m.Bytes[i];
    EXPECT_EQ(intro::ModuleCheckValue, sum % 256);

    ASSERT_GE(m.SongLength, 1);
    ASSERT_LE(m.SongLength, 128);
    EXPECT_TRUE(m.Tempo == 0 || m.Tempo >= 16) << "tempo figure " << m.Tempo;

    // Every pattern up to the highest number in the order list is stored, then the samples,
    // and nothing else.
    std::size_t sampleBytes = 0;
    for (const Sample& s : m.Samples) sampleBytes += s.Length;
    EXPECT_EQ(m.Bytes.size(),
              HeaderBytes + static_cast<std::size_t>(m.PatternCount) * PatternBytes + sampleBytes);
}

TEST_F(TuneTest, SamplesAndLoopsStayWithinBounds) {
    int used = 0;
    for (int i = 0; i < Slots; ++i) {
        const Sample& s = Tune->Samples[i];
        SCOPED_TRACE("sample " + std::to_string(i + 1) + " \"" + s.Name + "\"");
        EXPECT_EQ(s.Length % 2, 0);
        EXPECT_LE(s.Length, 65472);
        EXPECT_LE(s.Volume, 64);
        if (s.Length == 0) {
            EXPECT_TRUE(s.Name.empty());
            EXPECT_EQ(s.Volume, 0);
            EXPECT_LE(s.LoopWords, 1);
            continue;
        }
        ++used;
        EXPECT_GT(s.Volume, 0);
        if (s.LoopWords > 1) {
            EXPECT_LE(s.LoopStart + s.LoopWords * 2, s.Length);
        } else {
            EXPECT_EQ(s.LoopStart, 0);
        }
        // Loudness comes from the samples: each reaches the top of the 8-bit range.
        int peak = 0;
        for (const std::int8_t v : s.Data) peak = std::max(peak, std::abs(int{v}));
        EXPECT_GE(peak, 120);
    }
    // Drums (kick, snare, hi-hat), bass, chords and lead at the least.
    EXPECT_GE(used, 6);
}

TEST_F(TuneTest, LoopsWrapWithoutAJump) {
    // The player repeats (loop words - 1) x 2 bytes from the loop start. Going from the last of
    // those bytes back to the first must be no bigger a step than the loop itself takes.
    for (int i = 0; i < Slots; ++i) {
        const Sample& s = Tune->Samples[i];
        if (s.LoopWords <= 1 || s.Data.empty()) continue;
        SCOPED_TRACE("sample " + std::to_string(i + 1) + " \"" + s.Name + "\"");
        const int bytes = (s.LoopWords - 1) * 2;
        ASSERT_GE(bytes, 2);
        int largestStep = 0;
        for (int j = s.LoopStart + 1; j < s.LoopStart + bytes; ++j) {
            largestStep = std::max(largestStep, std::abs(s.Data[j] - s.Data[j - 1]));
        }
        const int wrapStep = std::abs(s.Data[s.LoopStart] - s.Data[s.LoopStart + bytes - 1]);
        EXPECT_LE(wrapStep, largestStep);
    }
}

TEST_F(TuneTest, CellsHoldOnlyWhatThePlayerKnows) {
    const Module& m = *Tune;
    for (int p = 0; p < m.PatternCount; ++p) {
        for (int row = 0; row < Rows; ++row) {
            for (int c = 0; c < Channels; ++c) {
                const Cell cell = m.At(p, row, c);
                SCOPED_TRACE("pattern " + std::to_string(p) + " row " + std::to_string(row) +
                             " channel " + std::to_string(c + 1));
                EXPECT_TRUE(cell.Period == 0 ||
                            std::find(Periods.begin(), Periods.end(), cell.Period) != Periods.end())
                    << "period " << cell.Period;
                if (cell.Sample != 0) {
                    ASSERT_LE(cell.Sample, Slots);
                    EXPECT_GT(m.Samples[cell.Sample - 1].Length, 0) << "sample " << cell.Sample;
                }
                EXPECT_TRUE(cell.Effect != 0x7 && cell.Effect != 0x8 && cell.Effect != 0x9 &&
                            cell.Effect != 0xE)
                    << "effect " << cell.Effect << " does nothing in this player";
                if (cell.Effect == 0xC) {
                    EXPECT_LE(cell.Param, 64);
                }
            }
        }
    }
}

TEST_F(TuneTest, SongJumpsBackFromItsLastPositionAndNeverEnds) {
    const Module& m = *Tune;
    const Flow flow = FollowOrders(m);
    EXPECT_FALSE(flow.RunsOff) << "playback runs past order position " << m.SongLength - 1;
    ASSERT_TRUE(flow.BackJumpOrder) << "no position jump leads back";
    EXPECT_EQ(*flow.BackJumpOrder, m.SongLength - 1);
    EXPECT_LT(flow.BackJumpTarget, *flow.BackJumpOrder);
    EXPECT_TRUE(flow.Repeats);
    // The song length counts exactly the positions played.
    EXPECT_EQ(flow.OrdersPlayed.size(), static_cast<std::size_t>(m.SongLength));
}

TEST_F(TuneTest, PlaysOneToTwoMinutesBeforeTheJump) {
    ASSERT_EQ(SamplesPerTick(16000, 120), 340);  // the player's figure at 16000 Hz
    const Flow flow = FollowOrders(*Tune);
    ASSERT_TRUE(flow.BackJumpOrder);
    // The setup's mixing rates, and 16000 Hz.
    for (const int rate : {8000, 11000, 14000, 16000, 17000, 20000, 23000}) {
        const double seconds =
            static_cast<double>(flow.TicksToBackJump * SamplesPerTick(rate, Tune->Tempo)) / rate;
        EXPECT_GE(seconds, 60.0) << "at " << rate << " Hz";
        EXPECT_LE(seconds, 120.0) << "at " << rate << " Hz";
    }
}

TEST_F(TuneTest, PlayedPatternsUseEveryEffectThePlayerOffers) {
    const Module& m = *Tune;
    const Flow flow = FollowOrders(m);
    std::set<int> used;
    for (const int p : flow.PatternsPlayed) {
        for (int row = 0; row < Rows; ++row) {
            for (int c = 0; c < Channels; ++c) {
                const Cell cell = m.At(p, row, c);
                if (cell.Effect != 0 || cell.Param != 0) used.insert(cell.Effect);
            }
        }
    }
    // 0 arpeggio, 1/2 slides, 3 tone portamento, 4 vibrato, 5/6 volume up/down, A volume slide,
    // B position jump, C set volume, D pattern break, F set speed.
    for (const int effect : {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0xA, 0xB, 0xC, 0xD, 0xF}) {
        EXPECT_TRUE(used.contains(effect)) << "effect " << std::hex << std::uppercase << effect;
    }
}

}  // namespace
