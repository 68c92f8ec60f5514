// What both hosts do around the machine: build it from the options, feed it the key timeline,
// attach the trace, take the screenshots and text captures, run the intro and report its end.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/capture/output_file.h"
#include "host/capture/trace_writer.h"
#include "host/capture/video_recorder.h"
#include "host/capture/wav_writer.h"
#include "host/session/options.h"
#include "host/session/tee_sink.h"
#include "pc/machine.h"

namespace host {

// Why the options cannot start a run (a --dir that is not a folder, an output that cannot be
// created, a recording without its recorder module), or an empty string. Hosts check this before
// they open anything: status 2.
std::string StartProblem(const Options& options);

class Session {
public:
    Session(const Options& options, const pc::MachineSettings& settings);
    ~Session();

    pc::Machine& Machine() { return *Pc; }

    // Takes the captures that fall due at this display start. Call from HostLink::DisplayStart.
    void DisplayStart();
    // The host's own audio output, if it has one; the card's stream goes there (and to the WAV).
    void SetAudio(pc::AudioSink* audio);
    // Runs the intro with `link` as the machine's host. Returns the exit status; prints the final
    // text screen to `screenOut` (unless null) when the intro has ended, and messages to the
    // messages' stream.
    int Run(pc::HostLink& link, std::FILE* screenOut);
    // Where the run's messages go (a runtime error, a reset, a power-off): standard error unless
    // set; null for nowhere (a host that says what happened in its own way).
    void SetMessages(std::FILE* out) { Messages = out; }
    // Virtual time of the last capture still to be taken, or 0.
    pc::Nanoseconds LastPendingCapture() const;
    // With --stats: the virtual time run, the frames, the host's CPU time and memory, to stderr.
    void PrintStats() const;
    // What is said, after "powered off at T ms of virtual time", when the machine powers off.
    void SetPowerOffNote(std::string note) { PowerOffNote = std::move(note); }
    // Where every output of the run reports its failures.
    OutputErrors& Outputs() { return Errors; }
    // Closes the trace (checked, as every output is) after the host is done with the machine.
    // Returns `status`, or OutputFailedStatus in place of 0 when an output failed.
    int Finish(int status);

    // Recording: the file is created now and the recording starts at the next display start;
    // it stops after the last display start given. A failure is reported to Outputs() (and so
    // makes the status 5); StartRecording returns its message, or an empty string.
    std::string StartRecording(const RecordSettings& settings);
    // Returns the reason the recording failed, or an empty string.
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
    void TakeCaptures(bool all);
    int RunMachine(std::FILE* screenOut);

    const Options& Config;
    OutputErrors Errors;
    std::unique_ptr<pc::Machine> Pc;
    std::unique_ptr<OutputFile> TraceFile;
    std::unique_ptr<TraceWriter> Trace;
    std::vector<Capture> Screenshots;  // pending, in time order
    std::vector<Capture> Texts;
    std::unique_ptr<WavWriter> Wav;
    std::unique_ptr<VideoRecorder> Recorder;
    pc::AudioSink* Audio = nullptr;
    std::unique_ptr<TeeSink> Tee;
    std::string PowerOffNote;
    std::FILE* Messages = stderr;
};

}  // namespace host
