// DOS, interrupt 21h, with the calls a program of 1992 makes:
//
//   AH=25h set vector AL to DS:DX          AH=35h get vector AL into ES:BX
//   AH=2Ch time of day: CH hour, CL minute, DH second, DL hundredths
//   AH=30h version: AL major, AH minor
//   AH=3Dh open the file named at DS:DX (ASCIIZ) for reading (AL = 0) -> AX handle, or carry
//          and AX = 2 (file not found), 3 (path not found), 4 (too many open files),
//          5 (access denied), 0Ch (invalid access code)
//   AH=3Eh close handle BX                  AH=3Fh read CX bytes from handle BX to DS:DX -> AX
//   AH=42h move the position of handle BX: AL = 0 from the start, 1 from the current position,
//          2 from the end, by CX:DX -> DX:AX
//   AH=4Ch end the process with exit code AL
// Errors come back with the carry flag set and the error code in AX.
//
// Files: the current directory is a folder of the host (a setting). A name is looked up there,
// without regard to case, and only as a plain DOS name (up to 8 characters, a dot, up to 3):
// a drive, a directory part or any other character gives "path not found", so no name reaches
// outside the folder. Files are read only.
//
// After power-on DOS shows a short start-up screen of its own ending in the prompt and the
// command that starts the program; when a program has ended it shows the prompt again.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/far_ptr.h"
#include "pc/machine.h"
#include "pc/registers.h"

namespace pc {

class Machine;

class Dos {
public:
    static constexpr FarPtr HandlerAddress{0x40A0, 0x0118};

    static constexpr std::uint16_t FileNotFound = 0x02;
    static constexpr std::uint16_t PathNotFound = 0x03;
    static constexpr std::uint16_t TooManyOpenFiles = 0x04;
    static constexpr std::uint16_t AccessDenied = 0x05;
    static constexpr std::uint16_t InvalidHandle = 0x06;
    static constexpr std::uint16_t InvalidAccessCode = 0x0C;
    static constexpr std::uint16_t SeekError = 0x19;
    static constexpr std::uint16_t ReadFault = 0x1E;

    explicit Dos(Machine& machine);
    ~Dos();

    void Call(Registers& r);

    // Shows the start-up screen and the prompt with the program's command after it.
    void Boot();
    // Shows the prompt after a program has ended.
    void ShowPrompt();
    std::string Prompt() const;

    // A plain DOS name: 1..8 name characters, optionally a dot and 0..3 more.
    static bool IsPlainName(std::string_view name);
    // A name as DOS keeps and compares it: in upper case.
    static std::string CanonicalName(std::string_view name);

    // The host path a DOS name resolves to in the current directory, if it is a plain name
    // of an existing file.
    static std::optional<std::filesystem::path> Resolve(
        const std::filesystem::path& directory,
        const std::map<std::string, std::filesystem::path>& extraFiles, std::string_view name,
        std::uint16_t& error);

private:
    void Write(std::string_view text);
    void Open(Registers& r);
    void Close(Registers& r);
    void Read(Registers& r);
    void Seek(Registers& r);
    std::FILE* HandleFile(std::uint16_t handle);
    static void Fail(Registers& r, std::uint16_t error);
    // Whether this call of the kind is one the fault setting makes fail.
    bool Faulty(DosFault kind);

    Machine& Pc;
    std::vector<std::FILE*> Files;  // handle 5 upwards; 0..4 are the standard devices
    int FaultCalls = 0;
};

}  // namespace pc
