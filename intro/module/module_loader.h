// The music module loader: reads one four-channel module file into the in-memory song (see
// song.h). Two layouts are read: the 31-sample layout (signature "M.K.", "FLT4" or "FLT8" at
// byte 1080; FLT8 files are read as four-channel files too) and the older 15-sample layout,
// which every other file of at least 1,084 bytes is taken to be.
//
// The file is read in few, large reads: 1,084 header bytes, 1,024 bytes per pattern, one read
// per sample. Fatal errors put a German message (code page 437 bytes) into LoaderMessage and end
// the process with exit code 1; a failed read, seek or close ends it through the runtime's error
// stop. The file's header sum is checked against the value built into the program, and a wrong
// sum restarts the machine.
//
// Where a module file holds what the format cannot describe, the loader chooses:
// - a sample longer than 65,472 bytes (the longest a record's 16-bit BlockSize can hold) is
//   shortened to 65,472 bytes; the rest of its data is skipped in the file, so the samples after
//   it are read from where the file has them;
// - a LoopStart that the removal of an IFF header would take below zero becomes 0;
// - pattern and sample bytes that the file does not supply are 0.
#pragma once

#include <cstdint>
#include <optional>

#include "intro/module/song.h"
#include "pc/system.h"

namespace intro {

inline constexpr std::uint16_t ModuleHeaderBytes = 1084;

// The message of a fatal loading error; empty from the start of the program.
extern pc::ShortString<255> LoaderMessage;
// The module file to load (set by the music start); also named in the messages.
extern pc::ShortString<80> ModuleFileName;

// The header buffer, in the program's data segment right after the mixing ring (which takes
// offsets 0000h..3FFFh): offsets 4000h..443Bh.
inline const pc::DataSegmentBlock<ModuleHeaderBytes> ModuleHeader{0x4000};

// The music unit's start-up.
void StartMusicUnit();

// Loads the file named by ModuleFileName with the header check against the value built into
// the program: returns with the song loaded, or does not return.
void LoadModule();
// The same with the header sum checked against `checkValue`, or not checked at all.
void LoadModuleFile(std::optional<std::uint8_t> checkValue);

// A new heap block of `size` bytes; ends the process with the memory message when the largest
// free block is smaller.
pc::FarPtr CheckedAlloc(std::uint16_t size);
// Reads the patterns 0..HighestPattern from the current file position (raising SongLength so
// that the song reaches the first position of the highest pattern).
void ReadPatterns(pc::FileVariable& file);
// Builds sample n's block from its 30-byte header and reads its data from the current position.
void ReadSample(pc::FileVariable& file, int n, const std::uint8_t* header);

// Puts the unit's globals back to the values the program's image holds at load time.
void ReloadModuleLoaderGlobals();

}  // namespace intro
