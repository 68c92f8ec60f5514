#include "host/capture/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace host {

std::string CheckCreatable(const std::string& file) {
    // An existing file is opened for writing without truncating it; a new one is created
    // exclusively and removed again, so that the check leaves the folder as it was.
    int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    bool created = false;
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        created = fd >= 0;
    }
    if (fd < 0) return "cannot create " + file + ": " + std::strerror(errno);
    ::close(fd);
    if (created) ::unlink(file.c_str());
    return "";
}

void OutputErrors::Report(const std::string& file, int error) {
    Report(file, std::string(error ? std::strerror(error) : "write failed"));
}

void OutputErrors::Report(const std::string& file, const std::string& reason) {
    if (std::find(Files.begin(), Files.end(), file) != Files.end()) return;
    Files.push_back(file);
    std::fprintf(Messages, "zorbitex: cannot write %s: %s\n", file.c_str(), reason.c_str());
    std::fflush(Messages);
}

OutputFile::OutputFile(std::string file, OutputErrors& errors)
    : File(std::move(file)), Errors(errors) {
    Out = std::fopen(File.c_str(), "wb");
    if (!Out) Fail(errno);
}

void OutputFile::Fail(int error) {
    if (Failed) return;
    Failed = true;
    Errors.Report(File, error);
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

bool OutputFile::Close() {
    if (!Out) return !Failed;
    Check();
    if (std::fflush(Out) != 0) Fail(errno);
    if (std::fclose(Out) != 0) Fail(errno);
    Out = nullptr;
    return !Failed;
}

bool WriteWholeFile(const std::string& file, const void* data, std::size_t size,
                    OutputErrors& errors) {
    OutputFile out(file, errors);
    out.Write(data, size);
    return out.Close();
}

}  // namespace host
