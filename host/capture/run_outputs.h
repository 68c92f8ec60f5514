// Every output of one run, known before the machine starts: its name, what it is for, what it
// is on the system (a regular file, one still to be made, a FIFO, a pipe, a terminal, a device)
// and its identity (device and inode; for a file still to be made, its resolved path).
//
// Open() checks them all before anything is written, and refuses (status 2, a message naming
// both) an output that
//   - is an input of the run: the module the intro loads (also a new file that DOS would find
//     under the module's name in its folder), the player's MODULE;
//   - is the same file as another output: two names for one file, two outputs to one pipe or
//     terminal (two to standard output, where the final screen counts as one). Devices that
//     take any number of writers (/dev/null, /dev/full) are shared freely.
// It opens, once, for the run, what is written throughout it (the trace, the WAV) and every
// FIFO and device; a FIFO's open waits for its reader (a stop signal ends the wait). A file is
// created and opened in one step, so that two runs making the same new file do not trip over
// each other; an existing file is emptied only when its writing starts (Writer). A file written
// whole at a later moment (a screenshot, a text capture) is only checked now, and made then; a
// recording's file is made now and opened by the recorder by its name. A refused start leaves
// nothing behind that was not there before.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/capture/output_file.h"

namespace host {

// When an output is written.
enum class OutputUse {
    WholeRun,    // throughout the run: opened before the start
    AtMoment,    // whole, at one moment: checked before the start, made then
    ByRecorder,  // by the recorder, which opens it by its name: made before the start
};

// What an output is on the system.
enum class OutputKind {
    File,      // a regular file, or one still to be made
    Fifo,      // a named pipe
    Pipe,      // a pipe or socket reached through a descriptor (/dev/stdout, /dev/fd/N)
    Terminal,  // a terminal
    Device,    // another device: /dev/null, /dev/full; takes any number of writers
};

class RunOutputs {
public:
    using Id = std::size_t;

    RunOutputs() = default;
    RunOutputs(RunOutputs&& other) noexcept;
    RunOutputs& operator=(RunOutputs&& other) noexcept;
    RunOutputs(const RunOutputs&) = delete;
    RunOutputs& operator=(const RunOutputs&) = delete;
    // Closes what is still held.
    ~RunOutputs();

    // No output may be `file`, which the run reads: `what` names it in the message.
    void Protect(const std::filesystem::path& file, std::string what);
    // Nor a file in `folder` that DOS finds under `dosName` (an existing one, or a new one that
    // would be found there once it is made).
    void ProtectDosName(const std::filesystem::path& folder, std::string dosName, std::string what);
    // An output `file`; `what` names it in messages ("--trace t.txt").
    Id Add(std::string file, std::string what, OutputUse use);
    // The program's own standard output, written by `what` (the final screen).
    void AddStandardOutput(std::string what);

    // Checks every output and opens what is opened before the start. Returns why the run cannot
    // start ("cannot create FILE: REASON", "A and B are one file", ...), or an empty string.
    std::string Open();
    // Whether Open's problem was an output refused (an input of the run, or the same file as
    // another output) rather than one that cannot be made.
    bool Refused() const { return WasRefused; }

    // Output `id` to write to now: the file opened before the start, emptied now (handed over
    // once), or, for a file written at its moment, made now (created or emptied).
    std::unique_ptr<OutputFile> Writer(Id id, OutputErrors& errors);
    const std::string& File(Id id) const { return Outputs[id].File; }
    // Removes the regular file `id`, if it is still the one the run wrote: what a recording of
    // no frame leaves.
    void Remove(Id id);
    // Removes the file `id` if Open made it: an output that was never written after all.
    void RemoveIfMade(Id id);
    // Closes everything held and removes what Open made: the run does not start after all.
    void Abandon();

private:
    struct Output {
        std::string File;
        std::string What;
        OutputUse Use = OutputUse::WholeRun;
        OutputKind Kind = OutputKind::File;
        bool Standard = false;  // the program's own standard output
        int Descriptor = -1;    // for a path naming one (/dev/stdout), that descriptor
        bool Exists = false;
        dev_t Device = 0;
        ino_t Inode = 0;
        std::filesystem::path Resolved;  // a file still to be made: its full path
        int Held = -1;                   // opened before the start, not yet handed over
        bool Created = false;            // made by Open
    };
    struct Input {
        std::filesystem::path File;
        std::string What;
        bool ByName = false;  // ProtectDosName: File is the folder
        std::string Name;
    };

    std::string Examine(Output& output);
    std::string Collision(const Output& output, std::size_t index) const;
    std::string OpenBeforeStart(Output& output);
    void CloseAll();

    std::vector<Output> Outputs;
    std::vector<Input> Inputs;
    bool WasRefused = false;
};

}  // namespace host
