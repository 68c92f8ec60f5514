#include "host/common/session.h"

#include <sys/resource.h>

#include <algorithm>
#include <fstream>

#include "host/common/png_writer.h"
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

bool WriteText(const std::string& file, const std::vector<std::string>& lines) {
    std::ofstream out(file, std::ios::binary);
    for (const std::string& line : lines) out << line << '\n';
    return static_cast<bool>(out);
}

}  // namespace

Session::Session(const Options& options, const pc::MachineSettings& settings)
    : Config(options),
      Pc(std::make_unique<pc::Machine>(settings)),
      Screenshots(options.Screenshots),
      Texts(options.Texts) {
    SortByTime(Screenshots);
    SortByTime(Texts);
    if (!options.TraceFile.empty()) {
        TraceFile = std::fopen(options.TraceFile.c_str(), "w");
        if (!TraceFile) {
            std::fprintf(stderr, "zorbitex: cannot write %s\n", options.TraceFile.c_str());
            Failed = true;
        } else {
            Trace = std::make_unique<TraceWriter>(TraceFile);
            Pc->AddObserver(Trace.get());
        }
    }
    for (const KeyPress& press : options.Keys) {
        Pc->Keys().Schedule(press.Which, true, Ms(press.TimeMs));
        Pc->Keys().Schedule(press.Which, false, Ms(press.TimeMs + press.HoldMs));
    }
    if (options.MaxTimeMs) Pc->SetPowerOffTime(Ms(*options.MaxTimeMs));
    if (!options.WavFile.empty()) Wav = std::make_unique<WavWriter>(options.WavFile);
    if (!options.RecordFile.empty()) {
        RecordSettings record{options.RecordFile, options.RecordWidth, options.RecordHeight,
                              options.RecordCrf, options.RecordFps};
        std::string error = StartRecording(record);
        if (!error.empty()) CannotStart = error;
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
    // Dots per frame over the dot clock: 800 x 449 / 25,175,000 s.
    return {std::int64_t{pc::VgaTiming::DotsPerLine} * pc::VgaTiming::LinesPerFrame,
            pc::VgaTiming::DotClockHz};
}

std::string Session::StartRecording(const RecordSettings& settings) {
    if (Recorder) return "already recording to " + Recorder->File();
    std::string error;
    Recorder = VideoRecorder::Create(settings, VideoFramePeriod(), error);
    if (!Recorder) {
        std::fprintf(stderr, "zorbitex: %s\n", error.c_str());
        return error;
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
    if (!error.empty()) {
        std::fprintf(stderr, "zorbitex: %s\n", error.c_str());
        RecordingFailed = true;
    }
    return error;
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
                 virtualSeconds, static_cast<long long>(pc::VgaTiming::RetraceCount(Pc->Now())),
                 cpu, cpu > 0 ? virtualSeconds / cpu : 0.0, usage.ru_maxrss);
}

Session::~Session() {
    StopRecording();
    if (pc::SoundBlaster* card = Pc->SoundCard()) card->SetSink(nullptr);
    if (Trace) {
        Pc->RemoveObserver(Trace.get());
        Trace.reset();
    }
    if (TraceFile) std::fclose(TraceFile);
}

void Session::TakeCaptures(bool all) {
    pc::Nanoseconds now = Pc->Now();
    while (!Screenshots.empty() && (all || Ms(Screenshots.front().TimeMs) <= now)) {
        std::string error = WritePng(Screenshots.front().File, pc::CaptureScreen(*Pc));
        if (!error.empty()) {
            std::fprintf(stderr, "zorbitex: %s\n", error.c_str());
            Failed = true;
        }
        Screenshots.erase(Screenshots.begin());
    }
    while (!Texts.empty() && (all || Ms(Texts.front().TimeMs) <= now)) {
        if (!WriteText(Texts.front().File, pc::ScreenText(*Pc))) {
            std::fprintf(stderr, "zorbitex: cannot write %s\n", Texts.front().File.c_str());
            Failed = true;
        }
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
    if (Wav) {
        std::string error = Wav->Finish();
        if (!error.empty()) {
            std::fprintf(stderr, "zorbitex: %s\n", error.c_str());
            Failed = true;
        }
    }
    // The recording ends with the intro.
    StopRecording();
    if (RecordingFailed && status == 0) status = OutputFailedStatus;
    return status;
}

int Session::RunMachine(std::FILE* screenOut) {
    int status;
    try {
        status = Pc->RunProgram(&intro::Program);
        if (Trace) Trace->Flush();
        const std::string& stop = Pc->ProgramRuntime().ErrorStopMessage();
        if (!stop.empty()) std::fprintf(stderr, "zorbitex: %s\n", stop.c_str());
        std::vector<std::string> lines = pc::ScreenText(*Pc);
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        for (const std::string& line : lines) std::fprintf(screenOut, "%s\n", line.c_str());
        std::fflush(screenOut);
    } catch (const pc::MachineReset& reset) {
        std::fprintf(stderr, "zorbitex: the machine was reset (%s)\n", reset.Reason.c_str());
        return MachineResetStatus;
    } catch (const pc::PoweredOff&) {
        std::fprintf(stderr, "zorbitex: powered off at %lld ms of virtual time\n",
                     static_cast<long long>(Pc->Now() / pc::Millisecond));
        return PoweredOffStatus;
    }
    return status;
}

}  // namespace host
