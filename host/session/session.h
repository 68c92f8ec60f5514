// What both hosts do around the machine: build it from the options, feed it the key timeline,
// attach the trace, take the screenshots and text captures, run the intro and report its end.
//
// Every output the options name is checked and opened before the start (StartProblem, through
// RunOutputs) and completed at every end: the intro's own, a reset, a power-off, a closed
// window, and a stop signal (stop_signals.h), which stops the machine at its next display start.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/capture/output_file.h"
#include "host/capture/run_outputs.h"
#include "host/capture/stop_signals.h"
#include "host/capture/trace_writer.h"
#include "host/capture/video_recorder.h"
#include "host/capture/wav_writer.h"
#include "host/session/options.h"
#include "host/session/tee_sink.h"
#include "pc/machine.h"

namespace host {

// The outputs the options name, checked and opened before the start.
struct SessionOutputs {
    RunOutputs Files;
    std::optional<RunOutputs::Id> Trace;
    std::optional<RunOutputs::Id> Wav;
    std::optional<RunOutputs::Id> Record;
    std::vector<RunOutputs::Id> Screenshots;  // in the options' order
    std::vector<RunOutputs::Id> Texts;
};

// Why the options cannot start a run (a --dir that is not a folder, a recording without its
// recorder module, an output that cannot be created, is the module the intro loads from
// `dosDirectory` or is the same file as another), or an empty string; `outputs` then holds
// every output of the run, opened where it must be. Hosts check this before the machine starts:
// status 2.
std::string StartProblem(const Options& options, const std::filesystem::path& dosDirectory,
                         SessionOutputs& outputs);

class Session {
public:
    // The run of `options` on a machine of `settings`, writing to `outputs` (from StartProblem;
    // without them, as for the page, the run writes no files).
    Session(const Options& options, const pc::MachineSettings& settings,
            SessionOutputs outputs = {});
    ~Session();

    pc::Machine& Machine() { return *Computer; }

    // Takes the captures that fall due at this display start. Call from HostLink::DisplayStart.
    // Throws RunStopped when a stop signal came: the machine stops here.
    void DisplayStart();
    // The host's own audio output, if it has one; the card's stream goes there (and to the WAV).
    void SetAudio(pc::AudioSink* audio);
    // Runs the intro with `link` as the machine's host. Returns the exit status; prints the final
    // text screen to `screenOut` (unless null) when the intro has ended, and messages to the
    // messages' stream. A stop signal ends it with SignalStatus(signal).
    int Run(pc::HostLink& link, std::FILE* screenOut);
    // Lets the machine run on for `duration` after the intro's end (the final screen at the
    // prompt). False when it stopped first: reset, powered off, or a stop signal came.
    bool IdleAfterEnd(pc::Nanoseconds duration);
    // Where the run's messages go (a runtime error, a reset, a power-off): standard error unless
    // set; null for nowhere (a host that says what happened in its own way).
    void SetMessages(std::FILE* out) { Messages = out; }
    // Virtual time of the last capture still to be taken, or 0.
    pc::Nanoseconds LastPendingCapture() const;
    // With --stats: the virtual time run, the frames, the host's CPU time and memory, to stderr.
    void PrintStats() const;
    // What is said, after "powered off at T ms of virtual time", when the machine powers off.
    void SetPowerOffNote(std::string note) { PowerOffNote = std::move(note); }
    // Called when the machine's run ends, before anything about its end is printed (a line the
    // host keeps on the terminal is ended there).
    void SetRunEndHook(std::function<void()> hook) { RunEndHook = std::move(hook); }
    // Where every output of the run reports its failures.
    OutputErrors& Outputs() { return Errors; }
    // Completes every output still open (the WAV, the trace, a recording) after the host is done
    // with the machine; after a stop signal says what stopped the run and what was kept.
    // Returns `status`, or OutputFailedStatus in place of 0 when an output failed.
    int Finish(int status);
    // The stop signal that stopped the run, or 0.
    int StoppedBy() const { return Stopped; }

    // Recording: the file is created now and the recording starts at the next display start;
    // it stops after the last display start given. A failure is reported to Outputs() (and so
    // makes the status 5); StartRecording returns its message, or an empty string.
    std::string StartRecording(const RecordSettings& settings);
    // Returns the reason the recording failed, or an empty string. A recording that ends before
    // its first frame leaves no file: "no frame".
    std::string StopRecording();
    bool Recording() const { return Recorder != nullptr; }
    // The window's keys: F5 saves the frame on display as an indexed PNG in `folder`; F6 starts a
    // recording there (.mkv, with the --record-size, --record-fps and --record-quality given) or
    // stops the one running (without the recorder module: says so, and names and makes nothing).
    // Each returns a short message of what happened, for the title.
    std::string SaveScreenshotIn(const std::string& folder);
    std::string ToggleRecordingIn(const std::string& folder);
    // The VGA's frame period, the recording's time base: dots per frame over the dot clock.
    FramePeriod VideoFramePeriod() const;

private:
    struct PendingCapture {
        std::int64_t TimeMs;
        RunOutputs::Id Output;
    };
    void TakeCaptures(bool all);
    int RunMachine(std::FILE* screenOut);
    // The recording's end: its file kept, or removed when it holds no frame.
    std::string EndRecording(std::unique_ptr<VideoRecorder> recorder);
    // The WAV's end: its sizes set, the file closed.
    void CompleteWav();
    void Keep(const std::string& file);

    const Options& Config;
    OutputErrors Errors;
    SessionOutputs Files;
    std::unique_ptr<pc::Machine> Computer;  // the virtual PC the run builds and powers on
    std::unique_ptr<OutputFile> TraceFile;
    std::unique_ptr<TraceWriter> Trace;
    std::vector<PendingCapture> Screenshots;  // pending, in time order
    std::vector<PendingCapture> Texts;
    std::unique_ptr<WavWriter> Wav;
    std::unique_ptr<VideoRecorder> Recorder;
    std::optional<RunOutputs::Id> RecordOutput;  // --record's file, while it records
    pc::AudioSink* Audio = nullptr;
    std::unique_ptr<TeeSink> Tee;
    std::string PowerOffNote;
    std::function<void()> RunEndHook;
    int Stopped = 0;
    std::vector<std::string> Kept;  // outputs completed whole
    bool Finished = false;
    std::FILE* Messages = stderr;
};

}  // namespace host
