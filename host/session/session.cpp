#include "host/session/session.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <utility>

#include "host/capture/capture_folder.h"
#include "host/capture/png_writer.h"
#include "host/session/program_folder.h"
#include "intro/flow/intro_main.h"
#include "pc/dos/dos.h"
#include "pc/dos/runtime.h"
#include "pc/hardware/monitor.h"
#include "pc/hardware/vga.h"

namespace host {

namespace {

pc::Nanoseconds Ms(std::int64_t ms) {
    return ms * pc::Millisecond;
}

// A recording to `file` with the options' size, quality and rate.
RecordSettings RecordingTo(std::string file, const Options& options) {
    return {std::move(file), options.RecordWidth, options.RecordHeight, options.RecordCrf,
            options.RecordFps};
}

// A recorder's problem, with what to install when an installation left the module out.
std::string WithInstallHint(std::string problem) {
    std::string hint = RecorderInstallHint();
    return hint.empty() ? problem : problem + " (" + hint + ")";
}

// Why this program cannot record: its recorder module is missing or not its own.
std::string RecorderProblemHere() {
    std::optional<std::filesystem::path> module = RecorderModulePath();
    if (!module) return "the program's own folder is unknown, so is its recorder";
    std::string problem = RecorderProblem(*module);
    return problem.empty() ? problem : WithInstallHint(problem);
}

std::string CaptureName(const char* option, const Capture& capture) {
    return std::string(option) + " " + std::to_string(capture.TimeMs) + ":" + capture.File;
}

// Every key change of the timeline in time order (changes at one time in the order given), so
// that the keyboard's schedule takes each at its end.
struct KeyChange {
    pc::Nanoseconds Time;
    pc::Key Which;
    bool Down;
};
std::vector<KeyChange> KeyChanges(const std::vector<KeyPress>& presses) {
    std::vector<KeyChange> changes;
    changes.reserve(presses.size() * 2);
    for (const KeyPress& press : presses) {
        changes.push_back({Ms(press.TimeMs), press.Which, true});
        changes.push_back({Ms(press.TimeMs + press.HoldMs), press.Which, false});
    }
    std::stable_sort(changes.begin(), changes.end(),
                     [](const KeyChange& a, const KeyChange& b) { return a.Time < b.Time; });
    return changes;
}

}  // namespace

std::string StartProblem(const Options& options, const std::filesystem::path& dosDirectory,
                         SessionOutputs& outputs) {
    if (options.Directory) {
        std::error_code error;
        if (!std::filesystem::is_directory(*options.Directory, error)) {
            return "--dir " + *options.Directory + ": not an existing folder";
        }
    }
    if (!options.RecordFile.empty()) {
        std::string problem = RecorderProblemHere();
        if (!problem.empty()) return "cannot record " + options.RecordFile + ": " + problem;
    }
    SessionOutputs planned;
    RunOutputs& files = planned.Files;
    // The module the intro loads: the file DOS finds under its name, and any file that DOS
    // would find there once it is made.
    std::string moduleName(intro::MusicFileName);
    std::uint16_t notFound = 0;
    std::optional<std::filesystem::path> module =
        pc::Dos::Resolve(dosDirectory, {}, moduleName, notFound);
    std::string moduleWhat = "the module the intro loads, " +
                             (module ? module->string() : (dosDirectory / moduleName).string());
    if (module) files.Protect(*module, moduleWhat);
    files.ProtectDosName(dosDirectory, moduleName, moduleWhat);
    if (!options.TraceFile.empty()) {
        planned.Trace =
            files.Add(options.TraceFile, "--trace " + options.TraceFile, OutputUse::WholeRun);
    }
    if (!options.WavFile.empty()) {
        planned.Wav = files.Add(options.WavFile, "--wav " + options.WavFile, OutputUse::WholeRun);
    }
    if (!options.RecordFile.empty()) {
        planned.Record =
            files.Add(options.RecordFile, "--record " + options.RecordFile, OutputUse::ByRecorder);
    }
    for (const Capture& capture : options.Screenshots) {
        planned.Screenshots.push_back(
            files.Add(capture.File, CaptureName("--screenshot", capture), OutputUse::AtMoment));
    }
    for (const Capture& capture : options.Texts) {
        planned.Texts.push_back(
            files.Add(capture.File, CaptureName("--text", capture), OutputUse::AtMoment));
    }
    files.AddStandardOutput("the final screen");
    std::string problem = files.Open();
    if (!problem.empty()) return problem;
    outputs = std::move(planned);
    return "";
}

Session::Session(const Options& options, const pc::MachineSettings& settings,
                 SessionOutputs outputs)
    : Config(options), Files(std::move(outputs)), Computer(std::make_unique<pc::Machine>(settings)) {
    auto pending = [](const std::vector<Capture>& captures,
                      const std::vector<RunOutputs::Id>& ids) {
        std::vector<PendingCapture> list;
        for (std::size_t i = 0; i < captures.size() && i < ids.size(); ++i) {
            list.push_back({captures[i].TimeMs, ids[i]});
        }
        std::stable_sort(
            list.begin(), list.end(),
            [](const PendingCapture& a, const PendingCapture& b) { return a.TimeMs < b.TimeMs; });
        return list;
    };
    Screenshots = pending(options.Screenshots, Files.Screenshots);
    Texts = pending(options.Texts, Files.Texts);
    if (Files.Trace) {
        TraceFile = Files.Files.Writer(*Files.Trace, Errors);
        Trace = std::make_unique<TraceWriter>(*TraceFile, Computer->Video().Timing());
        Computer->AddObserver(Trace.get());
    }
    for (const KeyChange& change : KeyChanges(options.Keys)) {
        Computer->Keys().Schedule(change.Which, change.Down, change.Time);
    }
    if (options.MaxTimeMs) Computer->SetPowerOffTime(Ms(*options.MaxTimeMs));
    if (Files.Wav) Wav = std::make_unique<WavWriter>(Files.Files.Writer(*Files.Wav, Errors));
    if (Files.Record) {
        RecordOutput = Files.Record;
        StartRecording(RecordingTo(options.RecordFile, options));
    }
    SetAudio(nullptr);
}

void Session::SetAudio(pc::AudioSink* audio) {
    Audio = audio;
    pc::SoundBlaster* card = Computer->SoundCard();
    if (!card) return;
    // The card hands what it holds to the sink it had, so that one stays until it is replaced.
    auto tee = std::make_unique<TeeSink>(
        std::initializer_list<pc::AudioSink*>{Wav.get(), Recorder.get(), audio});
    card->SetSink(tee.get());
    Tee = std::move(tee);
}

FramePeriod Session::VideoFramePeriod() const {
    return {pc::VgaTiming::DotsPerFrame, Computer->Video().Timing().DotClockHz()};
}

void Session::CompleteWav() {
    if (!Wav) return;
    if (pc::SoundBlaster* card = Computer->SoundCard()) card->FlushOutput();
    std::unique_ptr<WavWriter> wav = std::move(Wav);
    SetAudio(Audio);
    if (wav->Finish()) Keep(wav->File());
}

void Session::Keep(const std::string& file) {
    if (!Errors.Failed(file)) Kept.push_back(file);
}

std::string Session::StartRecording(const RecordSettings& settings) {
    if (Recorder) return "already recording to " + Recorder->File();
    std::string error;
    std::optional<std::filesystem::path> module = RecorderModulePath();
    if (module) Recorder = VideoRecorder::Create(*module, settings, VideoFramePeriod(), error);
    if (!Recorder) {
        error = module ? WithInstallHint(error) : RecorderProblemHere();
        Errors.Report(settings.File, error);
        if (RecordOutput) Files.Files.RemoveIfMade(*RecordOutput);
        RecordOutput.reset();
        return "cannot write " + settings.File + ": " + error;
    }
    // The card hands its samples so far to the sink it had (SetSink): they belong before the
    // recording's first frame.
    SetAudio(Audio);
    return "";
}

std::string Session::StopRecording() {
    if (!Recorder) return "";
    std::unique_ptr<VideoRecorder> recorder = std::move(Recorder);
    SetAudio(Audio);
    return EndRecording(std::move(recorder));
}

std::string Session::EndRecording(std::unique_ptr<VideoRecorder> recorder) {
    std::string error = recorder->Finish();
    std::string file = recorder->File();
    std::optional<RunOutputs::Id> output = std::exchange(RecordOutput, std::nullopt);
    if (recorder->FramesTaken() == 0) {
        // No frame, no video: a file of headers alone is one that no player reads.
        if (output) {
            Files.Files.Remove(*output);
            Errors.Report(file, "the run ended before the recording's first frame");
        } else {
            // A file of the capture folder, under a name of its own.
            std::error_code ignored;
            if (std::filesystem::is_regular_file(file, ignored)) {
                std::filesystem::remove(file, ignored);
            }
        }
        return "no frame";
    }
    if (!error.empty()) {
        Errors.Report(file, error);
    } else {
        Keep(file);
    }
    return error;
}

std::string Session::SaveScreenshotIn(const std::string& folder) {
    std::string error;
    std::string file = NextCaptureFile(folder, "png", error);
    if (file.empty()) return "no screenshot: " + error;
    if (!WritePng(file, pc::CaptureScreen(*Computer), Errors)) return "cannot write " + file;
    return "saved " + file;
}

std::string Session::ToggleRecordingIn(const std::string& folder) {
    if (Recorder) {
        std::string file = Recorder->File();
        bool noFrame = Recorder->FramesTaken() == 0;
        std::string error = StopRecording();
        if (noFrame) return "no recording: stopped before its first frame";
        return error.empty() ? "saved " + file : "cannot write " + file + ": " + error;
    }
    // Without the recorder nothing is named or made in the folder.
    std::string error = RecorderProblemHere();
    if (!error.empty()) return "no recording: " + error;
    std::string file = NextCaptureFile(folder, "mkv", error);
    if (file.empty()) return "no recording: " + error;
    error = StartRecording(RecordingTo(file, Config));
    return error.empty() ? "recording " + file : error;
}

void Session::PrintStats() const {
    if (!Config.Stats) return;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    double virtualSeconds = static_cast<double>(Computer->Now()) / pc::Second;
    std::fprintf(stderr,
                 "zorbitex: virtual time %.3f s, %lld frames, host CPU %.3f s (%.0fx real time), "
                 "peak memory %ld KB\n",
                 virtualSeconds,
                 static_cast<long long>(Computer->Video().Timing().RetraceCount(Computer->Now())), cpu,
                 cpu > 0 ? virtualSeconds / cpu : 0.0, usage.ru_maxrss);
}

Session::~Session() {
    Finish(0);
    if (pc::SoundBlaster* card = Computer->SoundCard()) card->SetSink(nullptr);
}

int Session::Finish(int status) {
    if (Finished) return Errors.Status(status);
    Finished = true;
    StopRecording();
    CompleteWav();
    if (Trace) {
        Computer->RemoveObserver(Trace.get());
        Trace.reset();
    }
    if (TraceFile && TraceFile->Close()) Keep(TraceFile->Name());
    // A capture whose time never came (the machine stopped first) is an output lost.
    for (const std::vector<PendingCapture>* pending : {&Screenshots, &Texts}) {
        for (const PendingCapture& capture : *pending) {
            Errors.Report(Files.Files.File(capture.Output), "the run ended before its time");
        }
    }
    Screenshots.clear();
    Texts.clear();
    // A signal that came after the intro's end (a broken standard output) ends the process too.
    if (!Stopped) Stopped = StopSignal();
    if (Stopped) {
        std::string kept;
        for (const std::string& file : Kept) kept += (kept.empty() ? "" : ", ") + file;
        std::fprintf(stderr, "zorbitex: stopped by %s at %lld ms of virtual time; %s\n",
                     SignalName(Stopped).c_str(),
                     static_cast<long long>(Computer->Now() / pc::Millisecond),
                     kept.empty() ? "nothing written to keep" : ("kept " + kept).c_str());
        std::fflush(stderr);
    }
    return Errors.Status(status);
}

void Session::TakeCaptures(bool all) {
    pc::Nanoseconds now = Computer->Now();
    while (!Screenshots.empty() && (all || Ms(Screenshots.front().TimeMs) <= now)) {
        std::unique_ptr<OutputFile> out = Files.Files.Writer(Screenshots.front().Output, Errors);
        if (WritePng(*out, pc::CaptureScreen(*Computer))) Keep(out->Name());
        Screenshots.erase(Screenshots.begin());
    }
    while (!Texts.empty() && (all || Ms(Texts.front().TimeMs) <= now)) {
        RunOutputs::Id id = Texts.front().Output;
        Texts.erase(Texts.begin());
        std::vector<std::string> lines = pc::ScreenText(*Computer);
        if (lines.empty()) {
            Errors.Report(Files.Files.File(id), "the screen showed graphics then, no text");
            continue;
        }
        std::string text;
        for (const std::string& line : lines) text += line + '\n';
        std::unique_ptr<OutputFile> out = Files.Files.Writer(id, Errors);
        if (WriteWhole(*out, text.data(), text.size())) Keep(out->Name());
    }
}

void Session::DisplayStart() {
    StopIfSignalled();
    TakeCaptures(false);
    // The recording has heard every sample up to this frame: the machine handed them over first.
    if (Recorder) Recorder->Frame(pc::CaptureScreen(*Computer), Computer->Now());
}

pc::Nanoseconds Session::LastPendingCapture() const {
    pc::Nanoseconds last = 0;
    if (!Screenshots.empty()) last = std::max(last, Ms(Screenshots.back().TimeMs));
    if (!Texts.empty()) last = std::max(last, Ms(Texts.back().TimeMs));
    return last;
}

bool Session::IdleAfterEnd(pc::Nanoseconds duration) {
    try {
        Computer->Idle(duration);
        return true;
    } catch (const pc::MachineReset&) {
    } catch (const pc::PoweredOff&) {
    } catch (const RunStopped& stop) {
        Stopped = stop.Signal;
    }
    return false;
}

int Session::Run(pc::HostLink& link, std::FILE* screenOut) {
    Computer->SetHost(&link);
    int status = RunMachine(screenOut);
    // The sound and the recording end with the intro.
    CompleteWav();
    StopRecording();
    return status;
}

int Session::RunMachine(std::FILE* screenOut) {
    int status;
    auto ended = [this] {
        if (RunEndHook) RunEndHook();
    };
    try {
        status = Computer->RunProgram({&intro::Program, &intro::ReloadProgramImage});
        ended();
        if (Trace) Trace->Flush();
        const std::string& stop = Computer->ProgramRuntime().ErrorStopMessage();
        if (!stop.empty() && Messages) std::fprintf(Messages, "zorbitex: %s\n", stop.c_str());
        if (screenOut) {
            std::vector<std::string> lines = pc::ScreenText(*Computer);
            while (!lines.empty() && lines.back().empty()) lines.pop_back();
            for (const std::string& line : lines) std::fprintf(screenOut, "%s\n", line.c_str());
            if (std::fflush(screenOut) != 0 || std::ferror(screenOut)) {
                Errors.Report("the standard output", errno);
            }
        }
    } catch (const pc::MachineReset& reset) {
        ended();
        if (Messages) {
            std::fprintf(Messages, "zorbitex: the machine was reset (%s)\n", reset.Reason.c_str());
        }
        return MachineResetStatus;
    } catch (const pc::PoweredOff&) {
        ended();
        if (Messages) {
            std::fprintf(Messages, "zorbitex: powered off at %lld ms of virtual time%s\n",
                         static_cast<long long>(Computer->Now() / pc::Millisecond),
                         PowerOffNote.c_str());
        }
        return PoweredOffStatus;
    } catch (const RunStopped& stopped) {
        ended();
        Stopped = stopped.Signal;
        return SignalStatus(Stopped);
    }
    return status;
}

}  // namespace host
