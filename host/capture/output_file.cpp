#include "host/capture/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace host {

namespace {

// The stream's buffer: large writes, in few calls, whatever the file.
constexpr std::size_t BufferBytes = 1 << 16;
// What MoveTail holds at once.
constexpr std::size_t MoveBlockBytes = 1 << 20;

bool WriteAllAt(int fd, const std::uint8_t* data, std::size_t size, std::int64_t at) {
    while (size > 0) {
        ssize_t n = ::pwrite(fd, data, size, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
        at += n;
    }
    return true;
}

bool ReadAllAt(int fd, std::uint8_t* data, std::size_t size, std::int64_t at) {
    while (size > 0) {
        ssize_t n = ::pread(fd, data, size, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;  // the file ended early: someone else cut it
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        at += n;
    }
    return true;
}

}  // namespace

void OutputErrors::Report(const std::string& file, int error) {
    Report(file, std::string(error ? std::strerror(error) : "write failed"));
}

void OutputErrors::Report(const std::string& file, const std::string& reason) {
    if (Failed(file)) return;
    Files.push_back(file);
    std::fprintf(Messages, "%s: cannot write %s: %s\n", Program.c_str(), file.c_str(),
                 reason.c_str());
    std::fflush(Messages);
}

bool OutputErrors::Failed(const std::string& file) const {
    return std::find(Files.begin(), Files.end(), file) != Files.end();
}

OutputFile::OutputFile(std::string file, OutputErrors& errors)
    : File(std::move(file)), Errors(errors) {
    int fd = ::open(File.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        Fail(errno);
        return;
    }
    Attach(fd);
}

OutputFile::OutputFile(std::string file, int descriptor, OutputErrors& errors)
    : File(std::move(file)), Errors(errors) {
    Attach(descriptor);
}

void OutputFile::Attach(int fd) {
    struct stat info {};
    int flags = ::fcntl(fd, F_GETFL);
    // A file opened for appending takes every write at its end, pwrite's too.
    IsSeekable =
        ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flags >= 0 && (flags & O_APPEND) == 0;
    if (IsSeekable) {
        off_t at = ::lseek(fd, 0, SEEK_CUR);
        IsSeekable = at >= 0;
        Origin = at;
    }
    Out = ::fdopen(fd, "wb");
    if (!Out) {
        int error = errno;
        ::close(fd);
        Fail(error);
        return;
    }
    // The buffer must be our own: given none, the C library keeps one of the file's block size
    // whatever size is asked for.
    Buffer.resize(BufferBytes);
    std::setvbuf(Out, Buffer.data(), _IOFBF, Buffer.size());
}

void OutputFile::Fail(int error) {
    if (Failed) return;
    Failed = true;
    Errors.Report(File, error);
}

void OutputFile::Fail(const std::string& reason) {
    if (Failed) return;
    Failed = true;
    Errors.Report(File, reason);
}

bool OutputFile::Write(const void* data, std::size_t size) {
    if (!Stream()) return false;
    if (size && std::fwrite(data, 1, size, Out) != size) Fail(errno);
    return !Failed;
}

bool OutputFile::Check() {
    if (!Failed && Out && std::ferror(Out)) Fail(errno);
    return !Failed;
}

bool OutputFile::FlushForSeek() {
    if (!Stream() || !Check()) return false;
    if (!IsSeekable) {
        Fail("the file cannot be written at an offset");
        return false;
    }
    if (std::fflush(Out) != 0) Fail(errno);
    return !Failed;
}

bool OutputFile::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (!FlushForSeek()) return false;
    if (!WriteAllAt(::fileno(Out), bytes.data(), bytes.size(),
                    Origin + static_cast<std::int64_t>(offset))) {
        Fail(errno);
    }
    return !Failed;
}

bool OutputFile::MoveTail(std::uint64_t offset, std::uint64_t by) {
    if (!FlushForSeek()) return false;
    int fd = ::fileno(Out);
    off_t end = ::lseek(fd, 0, SEEK_END);
    auto from = Origin + static_cast<std::int64_t>(offset);
    // The file is open for writing only: it is read through a descriptor of its own.
    int reader = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
    if (end < 0 || reader < 0) {
        Fail(errno);
        if (reader >= 0) ::close(reader);
        return false;
    }
    // From the end backwards, so that no byte is overwritten before it has been moved.
    std::vector<std::uint8_t> block(MoveBlockBytes);
    std::int64_t at = end;
    while (at > from && !Failed) {
        std::size_t n = static_cast<std::size_t>(
            std::min<std::int64_t>(at - from, static_cast<std::int64_t>(block.size())));
        at -= static_cast<std::int64_t>(n);
        if (!ReadAllAt(reader, block.data(), n, at) ||
            !WriteAllAt(fd, block.data(), n, at + static_cast<std::int64_t>(by))) {
            Fail(errno);
        }
    }
    ::close(reader);
    if (!Failed && std::fseek(Out, 0, SEEK_END) != 0) Fail(errno);
    return !Failed;
}

bool OutputFile::Truncate(std::uint64_t size) {
    if (!FlushForSeek()) return false;
    auto at = Origin + static_cast<std::int64_t>(size);
    if (::ftruncate(::fileno(Out), at) != 0 || ::fseeko(Out, at, SEEK_SET) != 0) Fail(errno);
    return !Failed;
}

bool OutputFile::Close() {
    if (!Out) return !Failed;
    Check();
    if (std::fflush(Out) != 0) Fail(errno);
    if (std::fclose(Out) != 0) Fail(errno);
    Out = nullptr;
    return !Failed;
}

bool WriteWhole(OutputFile& out, const void* data, std::size_t size) {
    out.Write(data, size);
    return out.Close();
}

bool WriteWholeFile(const std::string& file, const void* data, std::size_t size,
                    OutputErrors& errors) {
    OutputFile out(file, errors);
    return WriteWhole(out, data, size);
}

}  // namespace host
