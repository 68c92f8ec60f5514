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
#include "pc/dos/runtime.h"
#include "pc/hardware/monitor.h"
#include "pc/hardware/vga.h"

namespace host {

namespace {

pc::Nanoseconds Ms(std::int64_t ms) {
    return ms * pc::Millisecond;
}

void SortByTime(std::vector<Capture>& captures) {
    std::stable_sort(captures.begin(), captures.end(),
                     [](const Capture& a, const Capture& b) { return a.TimeMs < b.TimeMs; });
}

void WriteText(const std::string& file, const std::vector<std::string>& lines,
               OutputErrors& errors) {
    std::string text;
    for (const std::string& line : lines) text += line + '\n';
    WriteWholeFile(file, text.data(), text.size(), errors);
}

// A recording to `file` with the options' size, quality and rate.
RecordSettings RecordingTo(std::string file, const Options& options) {
    return {std::move(file), options.RecordWidth, options.RecordHeight, options.RecordCrf,
            options.RecordFps};
}

// Why this program cannot record: its recorder module is missing or not its own.
std::string RecorderProblemHere() {
    std::optional<std::filesystem::path> module = RecorderModulePath();
    if (!module) return "the program's own folder is unknown, so is its recorder";
    return RecorderProblem(*module);
}

}  // namespace

std::string StartProblem(const Options& options) {
    if (options.Directory) {
        std::error_code error;
        if (!std::filesystem::is_directory(*options.Directory, error)) {
            return "--dir " + *options.Directory + ": not an existing folder";
        }
    }
    std::vector<std::string> outputs;
    if (!options.TraceFile.empty()) outputs.push_back(options.TraceFile);
    if (!options.WavFile.empty()) outputs.push_back(options.WavFile);
    if (!options.RecordFile.empty()) outputs.push_back(options.RecordFile);
    for (const Capture& capture : options.Screenshots) outputs.push_back(capture.File);
    for (const Capture& capture : options.Texts) outputs.push_back(capture.File);
    for (const std::string& file : outputs) {
        std::string problem = CheckCreatable(file);
        if (!problem.empty()) return problem;
    }
    if (!options.RecordFile.empty()) {
        std::string problem = RecorderProblemHere();
        if (!problem.empty()) return "cannot record " + options.RecordFile + ": " + problem;
    }
    return "";
}

Session::Session(const Options& options, const pc::MachineSettings& settings)
    : Config(options),
      Pc(std::make_unique<pc::Machine>(settings)),
      Screenshots(options.Screenshots),
      Texts(options.Texts) {
    SortByTime(Screenshots);
    SortByTime(Texts);
    if (!options.TraceFile.empty()) {
        TraceFile = std::make_unique<OutputFile>(options.TraceFile, Errors);
        Trace = std::make_unique<TraceWriter>(*TraceFile, Pc->Video().Timing());
        Pc->AddObserver(Trace.get());
    }
    for (const KeyPress& press : options.Keys) {
        Pc->Keys().Schedule(press.Which, true, Ms(press.TimeMs));
        Pc->Keys().Schedule(press.Which, false, Ms(press.TimeMs + press.HoldMs));
    }
    if (options.MaxTimeMs) Pc->SetPowerOffTime(Ms(*options.MaxTimeMs));
    if (!options.WavFile.empty()) Wav = std::make_unique<WavWriter>(options.WavFile);
    if (!options.RecordFile.empty()) {
        StartRecording(RecordingTo(options.RecordFile, options));
    }
    SetAudio(nullptr);
}

void Session::SetAudio(pc::AudioSink* audio) {
    Audio = audio;
    pc::SoundBlaster* card = Pc->SoundCard();
    if (!card) return;
    // The card hands what it holds to the sink it had, so that one stays until it is replaced.
    auto tee = std::make_unique<TeeSink>(
        std::initializer_list<pc::AudioSink*>{Wav.get(), Recorder.get(), audio});
    card->SetSink(tee.get());
    Tee = std::move(tee);
}

FramePeriod Session::VideoFramePeriod() const {
    return {pc::VgaTiming::DotsPerFrame, Pc->Video().Timing().DotClockHz()};
}

std::string Session::StartRecording(const RecordSettings& settings) {
    if (Recorder) return "already recording to " + Recorder->File();
    std::string error;
    std::optional<std::filesystem::path> module = RecorderModulePath();
    if (module) Recorder = VideoRecorder::Create(*module, settings, VideoFramePeriod(), error);
    if (!Recorder) {
        if (!module) error = RecorderProblemHere();
        Errors.Report(settings.File, error);
        return "cannot write " + settings.File + ": " + error;
    }
    // The card's samples so far belong before the recording's first frame.
    if (pc::SoundBlaster* card = Pc->SoundCard()) card->FlushOutput();
    SetAudio(Audio);
    return "";
}

std::string Session::StopRecording() {
    if (!Recorder) return "";
    if (pc::SoundBlaster* card = Pc->SoundCard()) card->FlushOutput();
    std::unique_ptr<VideoRecorder> recorder = std::move(Recorder);
    SetAudio(Audio);
    std::string error = recorder->Finish();
    if (!error.empty()) Errors.Report(recorder->File(), error);
    return error;
}

std::string Session::SaveScreenshotIn(const std::string& folder) {
    std::string error;
    std::string file = NextCaptureFile(folder, "png", error);
    if (file.empty()) return "no screenshot: " + error;
    if (!WritePng(file, pc::CaptureScreen(*Pc), Errors)) return "cannot write " + file;
    return "saved " + file;
}

std::string Session::ToggleRecordingIn(const std::string& folder) {
    if (Recorder) {
        std::string file = Recorder->File();
        std::string error = StopRecording();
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
    double virtualSeconds = static_cast<double>(Pc->Now()) / pc::Second;
    std::fprintf(stderr,
                 "zorbitex: virtual time %.3f s, %lld frames, host CPU %.3f s (%.0fx real time), "
                 "peak memory %ld KB\n",
                 virtualSeconds,
                 static_cast<long long>(Pc->Video().Timing().RetraceCount(Pc->Now())), cpu,
                 cpu > 0 ? virtualSeconds / cpu : 0.0, usage.ru_maxrss);
}

Session::~Session() {
    StopRecording();
    if (pc::SoundBlaster* card = Pc->SoundCard()) card->SetSink(nullptr);
    Finish(0);
}

int Session::Finish(int status) {
    if (Trace) {
        Pc->RemoveObserver(Trace.get());
        Trace.reset();
    }
    if (TraceFile) TraceFile->Close();
    // A capture whose time never came (the machine powered off first) is an output lost.
    for (const std::vector<Capture>* pending : {&Screenshots, &Texts}) {
        for (const Capture& capture : *pending) {
            Errors.Report(capture.File, "the run ended before its time");
        }
    }
    Screenshots.clear();
    Texts.clear();
    return Errors.Status(status);
}

void Session::TakeCaptures(bool all) {
    pc::Nanoseconds now = Pc->Now();
    while (!Screenshots.empty() && (all || Ms(Screenshots.front().TimeMs) <= now)) {
        WritePng(Screenshots.front().File, pc::CaptureScreen(*Pc), Errors);
        Screenshots.erase(Screenshots.begin());
    }
    while (!Texts.empty() && (all || Ms(Texts.front().TimeMs) <= now)) {
        WriteText(Texts.front().File, pc::ScreenText(*Pc), Errors);
        Texts.erase(Texts.begin());
    }
}

void Session::DisplayStart() {
    TakeCaptures(false);
    if (Recorder) {
        // The recording hears every sample up to this frame before it sees the frame.
        if (pc::SoundBlaster* card = Pc->SoundCard()) card->FlushOutput();
        Recorder->Frame(pc::CaptureScreen(*Pc), Pc->Now());
    }
}

pc::Nanoseconds Session::LastPendingCapture() const {
    pc::Nanoseconds last = 0;
    if (!Screenshots.empty()) last = std::max(last, Ms(Screenshots.back().TimeMs));
    if (!Texts.empty()) last = std::max(last, Ms(Texts.back().TimeMs));
    return last;
}

int Session::Run(pc::HostLink& link, std::FILE* screenOut) {
    Pc->SetHost(&link);
    int status = RunMachine(screenOut);
    if (pc::SoundBlaster* card = Pc->SoundCard()) card->FlushOutput();
    if (Wav) Wav->Finish(Errors);
    // The recording ends with the intro.
    StopRecording();
    return status;
}

int Session::RunMachine(std::FILE* screenOut) {
    int status;
    try {
        status = Pc->RunProgram({&intro::Program, &intro::ReloadProgramImage});
        if (Trace) Trace->Flush();
        const std::string& stop = Pc->ProgramRuntime().ErrorStopMessage();
        if (!stop.empty() && Messages) std::fprintf(Messages, "zorbitex: %s\n", stop.c_str());
        if (screenOut) {
            std::vector<std::string> lines = pc::ScreenText(*Pc);
            while (!lines.empty() && lines.back().empty()) lines.pop_back();
            for (const std::string& line : lines) std::fprintf(screenOut, "%s\n", line.c_str());
            if (std::fflush(screenOut) != 0 || std::ferror(screenOut)) {
                Errors.Report("the standard output", errno);
            }
        }
    } catch (const pc::MachineReset& reset) {
        if (Messages) {
            std::fprintf(Messages, "zorbitex: the machine was reset (%s)\n", reset.Reason.c_str());
        }
        return MachineResetStatus;
    } catch (const pc::PoweredOff&) {
        if (Messages) {
            std::fprintf(Messages, "zorbitex: powered off at %lld ms of virtual time%s\n",
                         static_cast<long long>(Pc->Now() / pc::Millisecond), PowerOffNote.c_str());
        }
        return PoweredOffStatus;
    }
    return status;
}

}  // namespace host
