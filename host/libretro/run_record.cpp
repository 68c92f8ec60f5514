#include "host/libretro/run_record.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace host::libretro {

namespace {

constexpr std::string_view Magic = "ZBXSTATE";
constexpr std::uint32_t Format = 1;
constexpr std::size_t VersionBytes = 16;
constexpr std::uint8_t DownBit = 1;
constexpr std::uint8_t ExtendedBit = 2;

class Writer {
public:
    explicit Writer(std::span<std::uint8_t> out) : Out(out) {}
    void Bytes(const void* data, std::size_t count) {
        std::memcpy(Out.data() + At, data, count);
        At += count;
    }
    void Number(std::uint64_t value, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i)
            Out[At++] = static_cast<std::uint8_t>(value >> (8 * i));
    }

private:
    std::span<std::uint8_t> Out;
    std::size_t At = 0;
};

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> in) : In(in) {}
    std::uint64_t Number(std::size_t size) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i) value |= std::uint64_t{In[At++]} << (8 * i);
        return value;
    }
    std::string_view Text(std::size_t size) {
        std::string_view text(reinterpret_cast<const char*>(In.data() + At), size);
        At += size;
        return text.substr(0, std::min(text.find('\0'), size));
    }

private:
    std::span<const std::uint8_t> In;
    std::size_t At = 0;
};

StateReading Refuse(std::string problem) {
    return {std::nullopt, std::move(problem)};
}

}  // namespace

void WriteState(const RunRecord& record, std::string_view coreVersion,
                std::span<std::uint8_t> out) {
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    Writer w(out);
    w.Bytes(Magic.data(), Magic.size());
    w.Number(Format, 4);
    char version[VersionBytes] = {};
    std::memcpy(version, coreVersion.data(), std::min(coreVersion.size(), VersionBytes));
    w.Bytes(version, VersionBytes);
    w.Number(static_cast<std::uint64_t>(record.Frame), 8);
    w.Number(record.Fingerprint, 8);
    w.Number(static_cast<std::uint64_t>(record.Settings.TimeOfDaySeconds.value_or(0)), 4);
    w.Number(record.Settings.AnswerFromOptions ? 1 : 0, 1);
    w.Number(record.Settings.SoundBlaster ? 1 : 2, 1);
    w.Number(static_cast<std::uint64_t>(record.Settings.PortChoice), 1);
    w.Number(static_cast<std::uint64_t>(record.Settings.RateChoice), 1);
    w.Number(record.Keys.size(), 4);
    for (const LoggedKey& key : record.Keys) {
        w.Number(static_cast<std::uint64_t>(key.Time), 8);
        w.Number(key.Which.Code, 1);
        w.Number((key.Down ? DownBit : 0) | (key.Which.Extended ? ExtendedBit : 0), 1);
    }
}

StateReading ReadState(std::span<const std::uint8_t> bytes, std::string_view coreVersion) {
    if (bytes.size() < StateHeaderSize) return Refuse("too short to be a state of this core");
    Reader r(bytes);
    if (r.Text(Magic.size()) != Magic) return Refuse("not a state of this core");
    if (r.Number(4) != Format) return Refuse("a state of another format");
    std::string_view version = r.Text(VersionBytes);
    if (version != coreVersion) {
        return Refuse("a state of version " + std::string(version) + " of the core; this is " +
                      std::string(coreVersion));
    }
    RunRecord record;
    record.Frame = static_cast<std::int64_t>(r.Number(8));
    record.Fingerprint = r.Number(8);
    auto timeOfDay = r.Number(4);
    auto setup = r.Number(1);
    auto sound = r.Number(1);
    auto port = r.Number(1);
    auto rate = r.Number(1);
    auto count = r.Number(4);
    bool settingsGood = timeOfDay < 24 * 3600 && setup <= 1 && (sound == 1 || sound == 2) &&
                        port < PortChoices && rate >= 1 && rate <= RateChoices;
    // A frame of the VGA lasts more than 14 ms.
    constexpr std::int64_t LatestFrame = LatestStateTime / (14 * pc::Millisecond);
    if (!settingsGood || record.Frame < 0 || record.Frame > LatestFrame || count > MaxLoggedKeys ||
        bytes.size() < StateHeaderSize + count * LoggedKeySize) {
        return Refuse("a damaged state");
    }
    record.Settings.TimeOfDaySeconds = static_cast<int>(timeOfDay);
    record.Settings.AnswerFromOptions = setup == 1;
    record.Settings.SoundBlaster = sound == 1;
    record.Settings.PortChoice = static_cast<int>(port);
    record.Settings.RateChoice = static_cast<int>(rate);
    record.Keys.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        auto time = static_cast<std::int64_t>(r.Number(8));
        auto code = static_cast<std::uint8_t>(r.Number(1));
        auto flags = static_cast<std::uint8_t>(r.Number(1));
        if (time < 0 || time > LatestStateTime || code == 0 || code >= pc::Keyboard::ReleaseBit ||
            (flags & ~(DownBit | ExtendedBit)) != 0) {
            return Refuse("a damaged state");
        }
        record.Keys.push_back({time, {code, (flags & ExtendedBit) != 0}, (flags & DownBit) != 0});
    }
    return {std::move(record), ""};
}

void Fingerprint::Add(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
        Add(word);
    }
    std::uint64_t tail = 0;
    for (std::size_t k = 0; i + k < bytes.size(); ++k)
        tail |= std::uint64_t{bytes[i + k]} << (8 * k);
    Add(tail ^ (std::uint64_t{bytes.size()} << 56));
}

void Fingerprint::Add(std::uint64_t value) {
    Hash = (Hash ^ value) * 1099511628211ull;
}

}  // namespace host::libretro
