#include "intro/module/module_loader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "pc/system.h"

namespace intro {

pc::ShortString<255> LoaderMessage{};
pc::ShortString<80> ModuleFileName{};

namespace {

// Where the layouts keep their numbers.
struct Layout {
    std::uint16_t SongLengthAt;
    std::uint16_t TempoAt;
    std::uint16_t OrderListAt;
    std::uint16_t PatternsAt;
    int Samples;
};
constexpr Layout Layout31{950, 951, 952, 1084, 31};
constexpr Layout Layout15{470, 471, 472, 600, 15};

constexpr std::uint16_t SignatureAt = 1080;
constexpr std::array<std::string_view, 3> Signatures = {"M.K.", "FLT4", "FLT8"};
constexpr std::uint16_t SampleHeaderAt = 20;
constexpr std::uint16_t SampleHeaderBytes = 30;
constexpr std::uint16_t DefaultTempo = 120;
constexpr std::uint16_t SlowestTempo = 16;

// The messages, as code page 437 bytes (81h is the u with diaeresis).
constexpr std::string_view NotFoundText = " nicht gefunden!";
constexpr std::string_view NotAModuleText = " ist kein MOD-File!";
constexpr std::string_view NoMemoryText = "Zu wenig verf\x81gbarer Hauptspeicher f\x81r \"";

// The header of samples 16..31 of a 15-sample module: a name of 21 spaces and a zero byte, all
// numbers 0.
constexpr std::array<std::uint8_t, SampleHeaderBytes> BlankSampleHeader = {
    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
    ' ', ' ', ' ', ' ', ' ', ' ', 0,   0,   0,   0,   0,   0,   0,   0,   0};

// The 8-bit tag that starts the data of an IFF (8SVX) sample file, searched for in the first
// 128 positions of every sample's data.
constexpr std::array<std::uint8_t, 4> BodyTag = {'B', 'O', 'D', 'Y'};
constexpr std::uint16_t BodySearchPositions = 128;

// The file position where the next sample's data begin in the file, counted from the layout
// and the lengths the headers give; a shortened sample's unread rest is skipped up to it.
std::uint32_t NextSamplePosition = 0;

// The file name as the messages give it (never more than its 80 characters).
std::string_view FileNameText() {
    return {ModuleFileName.Chars.data(),
            std::min<std::size_t>(ModuleFileName.Length, ModuleFileName.Chars.size())};
}

[[noreturn]] void FailLoading(std::string_view text) {
    LoaderMessage.Assign(FileNameText());
    LoaderMessage.Append(text);
    pc::Halt(1);
}

std::uint16_t BigEndianWord(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

void LoadLayout(pc::FileVariable& file, const std::uint8_t* header, const Layout& layout) {
    SongTitle.Assign(std::string_view(reinterpret_cast<const char*>(header), 20));
    Tempo = header[layout.TempoAt];
    if (Tempo == 0) Tempo = DefaultTempo;
    SongLength = header[layout.SongLengthAt];
    std::copy_n(header + layout.OrderListAt, OrderList.size(), OrderList.begin());
    // In the 15-sample layout the patterns begin inside the bytes read as the header.
    if (layout.PatternsAt != ModuleHeaderBytes) pc::Seek(file, layout.PatternsAt);
    ReadPatterns(file);
    NextSamplePosition = layout.PatternsAt + std::uint32_t{PatternBytes} * (HighestPattern + 1u);
    for (int n = 1; n <= SampleCount; ++n) {
        const std::uint8_t* sampleHeader =
            n <= layout.Samples ? header + SampleHeaderAt + (n - 1) * SampleHeaderBytes
                                : BlankSampleHeader.data();
        ReadSample(file, n, sampleHeader);
    }
}

}  // namespace

void StartMusicUnit() {
    LoaderMessage.Assign("");
}

pc::FarPtr CheckedAlloc(std::uint16_t size) {
    if (size > pc::MaxAvail()) {
        LoaderMessage.Assign(NoMemoryText);
        LoaderMessage.Append(FileNameText());
        LoaderMessage.Append("\"!");
        pc::Halt(1);
    }
    return pc::GetMem(size);
}

void ReadPatterns(pc::FileVariable& file) {
    auto highest = std::max_element(OrderList.begin(), OrderList.end());
    HighestPattern = *highest;
    // The song always reaches the first position that holds the highest pattern.
    auto firstPosition = static_cast<std::uint8_t>(highest - OrderList.begin());
    if (firstPosition + 1 > SongLength) SongLength = static_cast<std::uint8_t>(firstPosition + 1);
    for (int p = 0; p <= HighestPattern; ++p) {
        pc::FarPtr block = CheckedAlloc(PatternBytes);
        PatternTable[p] = block;
        std::uint8_t* bytes = pc::Pointer(block);
        // A file that ends inside the patterns leaves empty notes, not stale memory.
        std::fill_n(bytes, PatternBytes, 0);
        pc::BlockRead(file, block, PatternBytes);
        // The file's words are big-endian; the sequencer reads them in the processor's order.
        for (std::uint16_t i = 0; i < PatternBytes; i += 2) std::swap(bytes[i], bytes[i + 1]);
    }
}

void ReadSample(pc::FileVariable& file, int n, const std::uint8_t* header) {
    std::uint32_t fileLength = std::uint32_t{BigEndianWord(header + 22)} * 2;
    SampleRecord record;
    record.Length = static_cast<std::uint16_t>(std::min<std::uint32_t>(fileLength, LongestSample));
    record.BlockSize = static_cast<std::uint16_t>((record.Length + 63u) & ~15u);
    pc::FarPtr block = CheckedAlloc(record.BlockSize);
    SampleTable[n] = block;
    record.Name.Assign(std::string_view(reinterpret_cast<const char*>(header), 22));
    record.LoopStart = static_cast<std::uint16_t>(BigEndianWord(header + 26) * 2);
    std::uint16_t loopWords = BigEndianWord(header + 28);
    // The loop the program plays is two bytes shorter than the one the file describes.
    record.LoopLength = loopWords == 0 ? 0 : static_cast<std::uint16_t>((loopWords - 1) * 2);
    record.Volume = std::min<std::uint8_t>(header[25], 64);

    pc::FarPtr data = SampleData(block);
    std::uint8_t* bytes = pc::Pointer(data);
    std::fill_n(bytes, record.Length, 0);
    std::uint16_t got = pc::BlockRead(file, data, record.Length);
    NextSamplePosition += fileLength;
    // A shortened sample's rest is skipped, unless the file has ended already.
    if (fileLength > record.Length && got == record.Length) {
        pc::Seek(file, NextSamplePosition);
    }

    if (record.Length != 0) {
        // Strip an IFF header: keep what follows the first "BODY" tag found at positions 0..127
        // (the chunk's length field after the tag stays in the data).
        for (std::uint16_t p = 0; p < BodySearchPositions && p + 4u <= record.Length; ++p) {
            if (std::equal(BodyTag.begin(), BodyTag.end(), bytes + p)) {
                auto removed = static_cast<std::uint16_t>(p + 4);
                record.Length = static_cast<std::uint16_t>(record.Length - removed);
                // A loop that would start before the kept data starts at their beginning.
                if (record.LoopStart != 0) {
                    record.LoopStart = record.LoopStart > removed
                                           ? static_cast<std::uint16_t>(record.LoopStart - removed)
                                           : 0;
                }
                std::memmove(bytes, bytes + removed, record.Length);
                break;
            }
        }
    }
    WriteSampleRecord(block, record);
}

void LoadModuleFile(std::optional<std::uint8_t> checkValue) {
    PatternTable.fill(NoBlock);
    SampleTable.fill(NoBlock);

    pc::FileVariable file;
    if (pc::OpenForReading(file, ModuleFileName.View()) != 0) FailLoading(NotFoundText);
    if (pc::BlockRead(file, ModuleHeader.Address(), ModuleHeaderBytes) < ModuleHeaderBytes) {
        FailLoading(NotAModuleText);
    }
    const std::uint8_t* header = ModuleHeader.Data();
    std::string_view signature(reinterpret_cast<const char*>(header + SignatureAt), 4);
    ModuleType.Assign(signature);

    if (checkValue) {
        std::uint8_t sum = 0;
        for (std::uint16_t i = 0; i < ModuleHeaderBytes; ++i)
            sum = static_cast<std::uint8_t>(sum + header[i]);
        // Not the module shipped with the program: a jump to the processor's reset entry, with
        // no message and nothing cleaned up.
        if (sum != *checkValue) {
            pc::FarJump(pc::ResetEntry);
        }
    }

    if (std::find(Signatures.begin(), Signatures.end(), signature) != Signatures.end()) {
        ModuleType.Assign("31 ");
        ModuleType.Append(signature);
        LoadLayout(file, header, Layout31);
    } else {
        ModuleType.Assign("15     ");
        LoadLayout(file, header, Layout15);
    }
    if (Tempo < SlowestTempo) Tempo = DefaultTempo;
    pc::Close(file);
}

void ReloadModuleLoaderGlobals() {
    LoaderMessage = {};
    ModuleFileName = {};
    NextSamplePosition = 0;
}

}  // namespace intro
