#include "pc/dos/dos.h"

#include <algorithm>
#include <cctype>

#include "pc/firmware/video_bios.h"
#include "pc/machine.h"

namespace pc {

namespace {

constexpr int FirstFileHandle = 5;
constexpr std::size_t MaxOpenFiles = 15;
constexpr std::string_view Directory = "C:\\INTROS\\ZORBITEX";

void DosEntry(Registers& r) {
    Machine::Current().DosServices().Call(r);
}

bool IsNameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("_-~!#$%&'()@^{}").find(c) != std::string_view::npos;
}

}  // namespace

bool Dos::IsPlainName(std::string_view name) {
    std::size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
    return std::all_of(base.begin(), base.end(), IsNameCharacter) &&
           std::all_of(extension.begin(), extension.end(), IsNameCharacter);
}

std::string Dos::CanonicalName(std::string_view name) {
    std::string result(name);
    for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

Dos::Dos(Machine& machine) : Pc(machine) {
    Pc.RegisterHandler(HandlerAddress, &DosEntry);
    Pc.Mem().WriteFar(0x21 * 4, HandlerAddress);
}

Dos::~Dos() {
    for (std::FILE* file : Files) {
        if (file) std::fclose(file);
    }
}

void Dos::Write(std::string_view text) {
    for (char c : text) Pc.VideoBiosServices().WriteTeletype(static_cast<std::uint8_t>(c), 0x07);
}

std::string Dos::Prompt() const {
    return std::string(Directory) + ">";
}

void Dos::Boot() {
    Write("\r\nStarting ZED-DOS...\r\n\r\n");
    Write("ZED-DOS Version 5.00\r\n");
    Write("             (C)Copyright Zedware 1988-1992.\r\n\r\n");
    Write("C:\\>cd intros\\zorbitex\r\n\r\n");
    Write(Prompt() + Pc.Settings().Command + "\r\n");
}

void Dos::ShowPrompt() {
    std::uint16_t cursor = Pc.Mem().BiosWord(VideoBios::CursorField);
    if (LowByte(cursor) != 0) Write("\r\n");
    Write(Prompt());
}

std::optional<std::filesystem::path> Dos::Resolve(
    const std::filesystem::path& directory,
    const std::map<std::string, std::filesystem::path>& extraFiles, std::string_view name,
    std::uint16_t& error) {
    if (!IsPlainName(name)) {
        error = PathNotFound;
        return std::nullopt;
    }
    std::string wanted = CanonicalName(name);
    std::error_code failure;
    if (auto extra = extraFiles.find(wanted); extra != extraFiles.end()) {
        // Only a file can be opened: a folder offered under the name is not one.
        if (std::filesystem::is_regular_file(extra->second, failure)) return extra->second;
        error = FileNotFound;
        return std::nullopt;
    }
    for (const auto& entry : std::filesystem::directory_iterator(directory, failure)) {
        if (CanonicalName(entry.path().filename().string()) == wanted &&
            entry.is_regular_file(failure)) {
            return entry.path();
        }
    }
    error = FileNotFound;
    return std::nullopt;
}

bool Dos::Faulty(DosFault kind) {
    if (Pc.Settings().Fault != kind) return false;
    return ++FaultCalls > Pc.Settings().FaultAfter;
}

void Dos::Fail(Registers& r, std::uint16_t error) {
    r.AX = error;
    r.Carry = true;
}

std::FILE* Dos::HandleFile(std::uint16_t handle) {
    std::size_t index = static_cast<std::size_t>(handle) - FirstFileHandle;
    if (handle < FirstFileHandle || index >= Files.size()) return nullptr;
    return Files[index];
}

void Dos::Open(Registers& r) {
    if ((r.AL() & 0x07) != 0) {
        Fail(r, (r.AL() & 0x07) <= 2 ? AccessDenied : InvalidAccessCode);
        return;
    }
    // The name: up to 128 bytes up to the first zero byte.
    std::string name;
    std::uint32_t address = Linear(r.DS, r.DX);
    for (int i = 0; i < 128; ++i) {
        char c = static_cast<char>(Pc.Mem().Read8(address + i));
        if (c == 0) break;
        name.push_back(c);
    }
    auto slot = std::find(Files.begin(), Files.end(), nullptr);
    if (slot == Files.end() && Files.size() >= MaxOpenFiles) {
        Fail(r, TooManyOpenFiles);
        return;
    }
    std::FILE* file = nullptr;
    const auto& memoryFiles = Pc.Settings().MemoryFiles;
    if (auto held = memoryFiles.find(CanonicalName(name));
        IsPlainName(name) && held != memoryFiles.end()) {
        // A memory file is read through a stream over its bytes (an empty one through an empty
        // stream of its own).
        const std::vector<std::uint8_t>& bytes = held->second;
        file = bytes.empty()
                   ? std::tmpfile()
                   : fmemopen(const_cast<std::uint8_t*>(bytes.data()), bytes.size(), "rb");
    } else {
        std::uint16_t error = 0;
        auto path = Resolve(Pc.Settings().DosDirectory, Pc.Settings().ExtraFiles, name, error);
        if (!path) {
            Fail(r, error);
            return;
        }
        file = std::fopen(path->c_str(), "rb");
    }
    if (!file) {
        Fail(r, AccessDenied);
        return;
    }
    if (slot == Files.end()) slot = Files.insert(Files.end(), nullptr);
    *slot = file;
    r.AX = static_cast<std::uint16_t>(FirstFileHandle + (slot - Files.begin()));
    r.Carry = false;
}

void Dos::Close(Registers& r) {
    std::FILE* file = HandleFile(r.BX);
    if (!file) {
        Fail(r, InvalidHandle);
        return;
    }
    std::fclose(file);
    Files[r.BX - FirstFileHandle] = nullptr;
    if (Faulty(DosFault::Close)) {
        Fail(r, InvalidHandle);
        return;
    }
    r.Carry = false;
}

void Dos::Read(Registers& r) {
    std::FILE* file = HandleFile(r.BX);
    if (!file) {
        Fail(r, InvalidHandle);
        return;
    }
    if (Faulty(DosFault::Read)) {
        Fail(r, ReadFault);
        return;
    }
    std::vector<std::uint8_t> buffer(r.CX);
    std::size_t count = std::fread(buffer.data(), 1, buffer.size(), file);
    if (count < buffer.size() && std::ferror(file)) {
        Fail(r, ReadFault);
        return;
    }
    Pc.Mem().CopyIn(Linear(r.DS, r.DX), buffer.data(), static_cast<std::uint32_t>(count));
    r.AX = static_cast<std::uint16_t>(count);
    r.Carry = false;
}

void Dos::Seek(Registers& r) {
    std::FILE* file = HandleFile(r.BX);
    if (!file) {
        Fail(r, InvalidHandle);
        return;
    }
    if (r.AL() > 2 || Faulty(DosFault::Seek)) {
        Fail(r, SeekError);
        return;
    }
    auto offset = static_cast<std::int32_t>((std::uint32_t{r.CX} << 16) | r.DX);
    constexpr std::array<int, 3> Origins = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (std::fseek(file, offset, Origins[r.AL()]) != 0) {
        Fail(r, SeekError);
        return;
    }
    auto position = static_cast<std::uint32_t>(std::ftell(file));
    r.DX = static_cast<std::uint16_t>(position >> 16);
    r.AX = static_cast<std::uint16_t>(position);
    r.Carry = false;
}

void Dos::Call(Registers& r) {
    switch (r.AH()) {
        case 0x25:
            Pc.Mem().WriteFar(r.AL() * 4u, FarPtr{r.DX, r.DS});
            break;
        case 0x35: {
            FarPtr vector = Pc.Mem().ReadFar(r.AL() * 4u);
            r.BX = vector.Offset;
            r.ES = vector.Segment;
            break;
        }
        case 0x2C: {
            // The clock of the day: the start-up setting plus the virtual time since power-on.
            std::int64_t hundredths = (std::int64_t{Pc.Settings().TimeOfDaySeconds} * 100 +
                                       Pc.Now() / (10 * Millisecond)) %
                                      (24 * 3600 * 100);
            r.CX = MakeWord(static_cast<std::uint8_t>(hundredths / 360000),
                            static_cast<std::uint8_t>(hundredths / 6000 % 60));
            r.DX = MakeWord(static_cast<std::uint8_t>(hundredths / 100 % 60),
                            static_cast<std::uint8_t>(hundredths % 100));
            break;
        }
        case 0x30:
            r.AX = MakeWord(0, 5);
            break;
        case 0x3D:
            Open(r);
            break;
        case 0x3E:
            Close(r);
            break;
        case 0x3F:
            Read(r);
            break;
        case 0x42:
            Seek(r);
            break;
        case 0x4C:
            Pc.Notify([&](BusObserver& o) { o.ProcessExit(Pc.Now(), r.AL()); });
            throw ProcessEnded{r.AL()};
        default:
            break;
    }
}

}  // namespace pc
