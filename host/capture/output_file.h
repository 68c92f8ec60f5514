// The files a host writes while the machine runs: the trace, the WAV, screenshots, text captures,
// recordings, the player's renders. Every one follows the same contract:
//   - Before the machine starts, RunOutputs (run_outputs.h) checks every output of the run: that
//     it can be created, that it is not an input of the run (the module) nor another output, and
//     opens what is written throughout the run (and every FIFO and device) once, for the run. A
//     problem is a bad start, status 2, and leaves nothing behind.
//   - While the machine runs, a write that fails (a write error, a full disk, a reader that went
//     away), including the last flush and the close, is reported once per file on standard
//     error, naming the file and the reason. The run goes on to its end: the program's behaviour
//     does not depend on its outputs (a broken pipe also stops the run: see stop_signals.h).
//   - At the end the host's status becomes OutputFailedStatus where it would have been 0; a
//     nonzero status of the program's own wins (OutputErrors::Status).
// Every stream goes through a buffer of a fixed size: memory does not grow with the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace host {

inline constexpr int OutputFailedStatus = 5;

// The run's record of outputs that failed.
class OutputErrors {
public:
    // Messages go to `messages`, after "PROGRAM: ".
    explicit OutputErrors(std::FILE* messages = stderr, std::string program = "zorbitex")
        : Messages(messages), Program(std::move(program)) {}

    // Reports that writing `file` failed with `error` (an errno value), the first time for a file.
    void Report(const std::string& file, int error);
    // The same, with the reason in words.
    void Report(const std::string& file, const std::string& reason);
    bool Any() const { return !Files.empty(); }
    bool Failed(const std::string& file) const;
    // `status`, or OutputFailedStatus in place of 0 after a failure.
    int Status(int status) const { return status == 0 && Any() ? OutputFailedStatus : status; }

private:
    std::FILE* Messages;
    std::string Program;
    std::vector<std::string> Files;
};

// One output file written through a stdio stream with a buffer of its own. A failure to open,
// any failed write, the last flush and the close are reported to `errors`. After a failure the
// file takes no more writes.
class OutputFile {
public:
    // Creates or truncates `file` now.
    OutputFile(std::string file, OutputErrors& errors);
    // Writes to `descriptor`, open for writing, named `file` in messages; takes it over.
    OutputFile(std::string file, int descriptor, OutputErrors& errors);
    ~OutputFile() { Close(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& Name() const { return File; }
    // The stream to write to, or null once the file has failed or been closed. After writing
    // through it, call Check().
    std::FILE* Stream() const { return Failed ? nullptr : Out; }
    // Writes `size` bytes; false once the file has failed.
    bool Write(const void* data, std::size_t size);
    bool Write(std::span<const std::uint8_t> bytes) { return Write(bytes.data(), bytes.size()); }
    // Reports the stream's error, if a write through Stream() failed; false once failed.
    bool Check();
    // Reports a failure found by a writer of its own, with `error` (errno) or in words.
    void Fail(int error);
    void Fail(const std::string& reason);
    // Flushes and closes, checked. Returns whether every byte reached the file.
    bool Close();
    bool Good() const { return !Failed; }

    // Whether the file can be written anywhere (a regular file not opened for appending): not a
    // pipe, a FIFO, a terminal or a device. Offsets below count from where the file was when
    // it was taken over (standard output may already hold something).
    bool Seekable() const { return IsSeekable; }
    // A seekable file: writes `bytes` at `offset`, after what is buffered has gone out.
    bool WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    // A seekable file: moves everything from `offset` to the end `by` bytes further on, in
    // bounded memory, so that `by` bytes can be put in at `offset`. Writing goes on at the end.
    bool MoveTail(std::uint64_t offset, std::uint64_t by);
    // A seekable file: cuts it to `size` bytes; writing goes on from there.
    bool Truncate(std::uint64_t size);

private:
    void Attach(int descriptor);
    // Pushes out the stream's buffer before a write at an offset; false once failed.
    bool FlushForSeek();

    std::string File;
    OutputErrors& Errors;
    std::vector<char> Buffer;  // the stream's buffer; outlives Out
    std::FILE* Out = nullptr;
    bool Failed = false;
    bool IsSeekable = false;
    std::int64_t Origin = 0;  // the file's offset when it was taken over
};

// Writes `size` bytes as the whole of `file`, reporting a failure to `errors`; returns success.
bool WriteWholeFile(const std::string& file, const void* data, std::size_t size,
                    OutputErrors& errors);
// The same to an output already opened.
bool WriteWhole(OutputFile& out, const void* data, std::size_t size);

}  // namespace host
