// What both hosts do around the machine: build it from the options, feed it the key timeline,
// attach the trace, take the screenshots and text captures, run the intro and report its end.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/common/options.h"
#include "host/common/trace_writer.h"
#include "host/common/video_recorder.h"
#include "host/common/wav_writer.h"
#include "pc/machine.h"

namespace host {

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
    // text screen to `screenOut` when the intro has ended, and messages to stderr.
    int Run(pc::HostLink& link, std::FILE* screenOut);
    // Virtual time of the last capture still to be taken, or 0.
    pc::Nanoseconds LastPendingCapture() const;
    // With --stats: the virtual time run, the frames, the host's CPU time and memory, to stderr.
    void PrintStats() const;
    // Whether a capture could not be written.
    bool CaptureFailed() const { return Failed; }
    // Why the run cannot start (an output that cannot be created, already reported on stderr),
    // or empty.
    const std::string& SetupError() const { return CannotStart; }

    // Recording: starts at the next display start (`settings.File` is created now); stops after
    // the last display start given. Both return an error message (also written to stderr), or
    // an empty string.
    std::string StartRecording(const RecordSettings& settings);
    std::string StopRecording();
    bool Recording() const { return Recorder != nullptr; }
    // The VGA's frame period, the recording's time base.
    FramePeriod VideoFramePeriod() const;

private:
    void TakeCaptures(bool all);
    int RunMachine(std::FILE* screenOut);

    const Options& Config;
    std::unique_ptr<pc::Machine> Pc;
    std::FILE* TraceFile = nullptr;
    std::unique_ptr<TraceWriter> Trace;
    std::vector<Capture> Screenshots;  // pending, in time order
    std::vector<Capture> Texts;
    std::unique_ptr<WavWriter> Wav;
    std::unique_ptr<VideoRecorder> Recorder;
    pc::AudioSink* Audio = nullptr;
    std::unique_ptr<TeeSink> Tee;
    bool Failed = false;
    bool RecordingFailed = false;
    std::string CannotStart;
};

}  // namespace host
