#include "host/capture/run_outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <string_view>
#include <system_error>
#include <utility>

#include "host/capture/stop_signals.h"
#include "pc/dos/dos.h"

namespace host {

namespace {

// How often an open of a FIFO looks again for its reader.
constexpr long FifoPollNs = 20'000'000;
// Tries at creating a file that another run creates and removes at the same moment.
constexpr int CreateAttempts = 8;

std::string CannotCreate(const std::string& file, int error) {
    return "cannot create " + file + ": " + std::strerror(error);
}

// The descriptor a path names the way the system's /dev/fd does (/dev/stdout, /dev/fd/2), or -1.
int DescriptorNamed(std::string_view path) {
    if (path == "/dev/stdin") return 0;
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    for (std::string_view folder : {"/dev/fd/", "/proc/self/fd/"}) {
        if (!path.starts_with(folder)) continue;
        std::string_view digits = path.substr(folder.size());
        int fd = -1;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
        if (error == std::errc{} && end == digits.data() + digits.size() && !digits.empty())
            return fd;
    }
    return -1;
}

OutputKind KindOf(const struct stat& info, int fd) {
    if (S_ISREG(info.st_mode)) return OutputKind::File;
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
        return fd >= 0 ? OutputKind::Pipe : OutputKind::Fifo;
    }
    if (fd >= 0 && ::isatty(fd)) return OutputKind::Terminal;
    return OutputKind::Device;
}

void ClearNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

bool SameFile(const struct stat& a, dev_t device, ino_t inode) {
    return a.st_dev == device && a.st_ino == inode;
}

}  // namespace

RunOutputs::RunOutputs(RunOutputs&& other) noexcept
    : Outputs(std::move(other.Outputs)),
      Inputs(std::move(other.Inputs)),
      WasRefused(other.WasRefused) {
    other.Outputs.clear();
}

RunOutputs& RunOutputs::operator=(RunOutputs&& other) noexcept {
    if (this != &other) {
        CloseAll();
        Outputs = std::move(other.Outputs);
        Inputs = std::move(other.Inputs);
        WasRefused = other.WasRefused;
        other.Outputs.clear();
    }
    return *this;
}

RunOutputs::~RunOutputs() {
    CloseAll();
}

void RunOutputs::Protect(const std::filesystem::path& file, std::string what) {
    Inputs.push_back({file, std::move(what), false, ""});
}

void RunOutputs::ProtectDosName(const std::filesystem::path& folder, std::string dosName,
                                std::string what) {
    Inputs.push_back({folder, std::move(what), true, pc::Dos::CanonicalName(dosName)});
}

RunOutputs::Id RunOutputs::Add(std::string file, std::string what, OutputUse use) {
    Output output;
    output.File = std::move(file);
    output.What = std::move(what);
    output.Use = use;
    Outputs.push_back(std::move(output));
    return Outputs.size() - 1;
}

void RunOutputs::AddStandardOutput(std::string what) {
    Output output;
    output.File = "the standard output";
    output.What = std::move(what);
    output.Standard = true;
    output.Descriptor = 1;
    Outputs.push_back(std::move(output));
}

std::string RunOutputs::Examine(Output& o) {
    struct stat info {};
    if (!o.Standard) o.Descriptor = DescriptorNamed(o.File);
    if (o.Descriptor >= 0) {
        int mode = ::fcntl(o.Descriptor, F_GETFL);
        if (::fstat(o.Descriptor, &info) != 0 || mode < 0 || (mode & O_ACCMODE) == O_RDONLY) {
            // A closed standard output fails at its first write, as it always did.
            if (o.Standard) {
                o.Kind = OutputKind::Device;
                return "";
            }
            return CannotCreate(o.File, EBADF);
        }
        o.Exists = true;
        o.Device = info.st_dev;
        o.Inode = info.st_ino;
        o.Kind = KindOf(info, o.Descriptor);
        return "";
    }
    if (::stat(o.File.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return CannotCreate(o.File, EISDIR);
        if (S_ISSOCK(info.st_mode)) return CannotCreate(o.File, ENXIO);
        o.Exists = true;
        o.Device = info.st_dev;
        o.Inode = info.st_ino;
        o.Kind = KindOf(info, -1);
        if (o.Kind == OutputKind::File && ::access(o.File.c_str(), W_OK) != 0) {
            return CannotCreate(o.File, errno);
        }
        if (o.Kind == OutputKind::Device && o.Use != OutputUse::ByRecorder) {
            // Opened now, once: a terminal is told from another device by its descriptor.
            o.Held = ::open(o.File.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            if (o.Held < 0) return CannotCreate(o.File, errno);
            ClearNonBlocking(o.Held);
            if (::isatty(o.Held)) o.Kind = OutputKind::Terminal;
        }
        return "";
    }
    if (errno != ENOENT) return CannotCreate(o.File, errno);
    // A file still to be made: its folder must take it.
    std::filesystem::path path(o.File);
    std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    struct stat folderInfo {};
    if (::stat(folder.c_str(), &folderInfo) != 0) return CannotCreate(o.File, errno);
    if (!S_ISDIR(folderInfo.st_mode)) return CannotCreate(o.File, ENOTDIR);
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return CannotCreate(o.File, errno);
    std::error_code failure;
    o.Resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(path), failure);
    if (failure) o.Resolved = std::filesystem::absolute(path);
    o.Kind = OutputKind::File;
    return "";
}

std::string RunOutputs::Collision(const Output& o, std::size_t index) const {
    for (const Input& input : Inputs) {
        struct stat info {};
        if (!input.ByName) {
            if (o.Exists && ::stat(input.File.c_str(), &info) == 0 &&
                SameFile(info, o.Device, o.Inode)) {
                return o.What + " is " + input.What + ": it would be overwritten";
            }
            continue;
        }
        // A file of DOS's folder under the protected name, there already or to be made.
        if (o.Descriptor >= 0 || o.Standard) continue;
        std::filesystem::path path = o.Exists ? std::filesystem::path(o.File) : o.Resolved;
        std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
        struct stat folderInfo {};
        if (::stat(input.File.c_str(), &info) == 0 && ::stat(folder.c_str(), &folderInfo) == 0 &&
            SameFile(info, folderInfo.st_dev, folderInfo.st_ino) &&
            pc::Dos::CanonicalName(path.filename().string()) == input.Name) {
            return o.What + " is " + input.What + ": it would be overwritten";
        }
    }
    for (std::size_t j = 0; j < index; ++j) {
        const Output& p = Outputs[j];
        if (o.Kind == OutputKind::Device || p.Kind == OutputKind::Device) continue;
        bool same = o.Exists && p.Exists     ? o.Device == p.Device && o.Inode == p.Inode
                    : !o.Exists && !p.Exists ? o.Resolved == p.Resolved
                                             : false;
        if (!same) continue;
        if (o.Standard || p.Standard) {
            return p.What + " and " + o.What + " would both write to the standard output";
        }
        return p.What + " and " + o.What + " would write one file";
    }
    return "";
}

std::string RunOutputs::OpenBeforeStart(Output& o) {
    if (o.Standard || o.Held >= 0) return "";
    if (o.Descriptor >= 0) {
        o.Held = ::fcntl(o.Descriptor, F_DUPFD_CLOEXEC, 3);
        return o.Held < 0 ? CannotCreate(o.File, errno) : "";
    }
    if (o.Kind == OutputKind::Fifo && o.Use != OutputUse::ByRecorder) {
        // Opened once, for the run: the reader sees one stream, and its end only at the end.
        for (;;) {
            o.Held = ::open(o.File.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (o.Held >= 0) {
                ClearNonBlocking(o.Held);
                return "";
            }
            if (errno != ENXIO) return CannotCreate(o.File, errno);
            if (int signal = StopSignal()) {
                return "stopped by " + SignalName(signal) + " before the start, waiting for a " +
                       "reader of " + o.File;
            }
            struct timespec pause {
                0, FifoPollNs
            };
            ::nanosleep(&pause, nullptr);
        }
    }
    if (o.Kind != OutputKind::File) {
        if (::access(o.File.c_str(), W_OK) != 0) return CannotCreate(o.File, errno);
        return "";
    }
    if (o.Use == OutputUse::AtMoment) return "";
    int fd = -1;
    if (o.Exists) {
        fd = ::open(o.File.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    } else {
        // Created and opened in one step; made meanwhile by another run, it is opened as it is.
        for (int attempt = 0; attempt < CreateAttempts && fd < 0; ++attempt) {
            fd = ::open(o.File.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
            if (fd >= 0) {
                o.Created = true;
                break;
            }
            if (errno != EEXIST) break;
            fd = ::open(o.File.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (fd < 0 && errno != ENOENT) break;
        }
    }
    if (fd < 0) return CannotCreate(o.File, errno);
    struct stat info {};
    if (::fstat(fd, &info) == 0) {
        o.Device = info.st_dev;
        o.Inode = info.st_ino;
    }
    if (o.Use == OutputUse::ByRecorder) {
        ::close(fd);
    } else {
        o.Held = fd;
    }
    return "";
}

std::string RunOutputs::Open() {
    std::string problem;
    for (Output& o : Outputs) {
        if (problem.empty()) problem = Examine(o);
    }
    for (std::size_t i = 0; i < Outputs.size() && problem.empty(); ++i) {
        problem = Collision(Outputs[i], i);
        WasRefused = !problem.empty();
    }
    // FIFOs last: their wait for a reader comes after every other check.
    for (bool fifos : {false, true}) {
        for (Output& o : Outputs) {
            if (problem.empty() && (o.Kind == OutputKind::Fifo) == fifos) {
                problem = OpenBeforeStart(o);
            }
        }
    }
    if (!problem.empty()) Abandon();
    return problem;
}

std::unique_ptr<OutputFile> RunOutputs::Writer(Id id, OutputErrors& errors) {
    Output& o = Outputs[id];
    if (o.Held < 0) return std::make_unique<OutputFile>(o.File, errors);
    int fd = std::exchange(o.Held, -1);
    // An existing file opened by its name starts empty now, when its writing starts, not
    // before: a start refused after Open leaves it as it was.
    bool empty = o.Kind != OutputKind::File || o.Descriptor >= 0 || ::ftruncate(fd, 0) == 0;
    int error = errno;
    auto file = std::make_unique<OutputFile>(o.File, fd, errors);
    if (!empty) file->Fail(error);
    return file;
}

void RunOutputs::Remove(Id id) {
    const Output& o = Outputs[id];
    if (o.Kind != OutputKind::File || o.Standard || o.Descriptor >= 0) return;
    struct stat info {};
    if (::stat(o.File.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        SameFile(info, o.Device, o.Inode)) {
        ::unlink(o.File.c_str());
    }
}

void RunOutputs::RemoveIfMade(Id id) {
    if (Outputs[id].Created) Remove(id);
    Outputs[id].Created = false;
}

void RunOutputs::CloseAll() {
    for (Output& o : Outputs) {
        if (o.Held >= 0) ::close(o.Held);
        o.Held = -1;
    }
}

void RunOutputs::Abandon() {
    CloseAll();
    for (std::size_t id = 0; id < Outputs.size(); ++id) RemoveIfMade(id);
}

}  // namespace host
