// The files a host writes while the machine runs: the trace, the WAV, screenshots, text captures,
// recordings. Every one follows the same contract:
//   - Before the machine starts, each is checked to be creatable (CheckCreatable). A file that
//     cannot be created (a missing or unwritable folder) is a bad start, status 2.
//   - While the machine runs, a write that fails (a write error, a full disk), including the last
//     flush and the close, is reported once per file on standard error, naming the file and the
//     error. The run goes on to its end: the program's behaviour does not depend on its outputs.
//   - At the end the host's status becomes OutputFailedStatus where it would have been 0; a
//     nonzero status of the program's own wins (OutputErrors::Status).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace host {

inline constexpr int OutputFailedStatus = 5;

// An error message ("cannot create FILE: REASON") if `file` cannot be created or overwritten now,
// else an empty string. Leaves no file behind that was not there before.
std::string CheckCreatable(const std::string& file);

// The run's record of outputs that failed.
class OutputErrors {
public:
    explicit OutputErrors(std::FILE* messages = stderr) : Messages(messages) {}

    // Reports that writing `file` failed with `error` (an errno value), the first time for a file.
    void Report(const std::string& file, int error);
    // The same, with the reason in words.
    void Report(const std::string& file, const std::string& reason);
    bool Any() const { return !Files.empty(); }
    // `status`, or OutputFailedStatus in place of 0 after a failure.
    int Status(int status) const { return status == 0 && Any() ? OutputFailedStatus : status; }

private:
    std::FILE* Messages;
    std::vector<std::string> Files;
};

// One output file written through a stdio stream. Opening creates or truncates it; a failure to
// open, any failed write, the last flush and the close are reported to `errors`. After a failure
// the file takes no more writes.
class OutputFile {
public:
    OutputFile(std::string file, OutputErrors& errors);
    ~OutputFile() { Close(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& Name() const { return File; }
    // The stream to write to, or null once the file has failed or been closed. After writing
    // through it, call Check().
    std::FILE* Stream() const { return Failed ? nullptr : Out; }
    // Writes `size` bytes; false once the file has failed.
    bool Write(const void* data, std::size_t size);
    // Reports the stream's error, if a write through Stream() failed; false once failed.
    bool Check();
    // Reports a failure found by a writer of its own (an encoder's error), with `error` (errno).
    void Fail(int error);
    // Flushes and closes, checked. Returns whether every byte reached the file.
    bool Close();
    bool Good() const { return !Failed; }

private:
    std::string File;
    OutputErrors& Errors;
    std::FILE* Out = nullptr;
    bool Failed = false;
};

// Writes `size` bytes as the whole of `file`, reporting a failure to `errors`; returns success.
bool WriteWholeFile(const std::string& file, const void* data, std::size_t size,
                    OutputErrors& errors);

}  // namespace host
