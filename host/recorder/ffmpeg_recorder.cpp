#include "host/recorder/ffmpeg_recorder.h"

#include <utility>
#include <vector>

#include "host/recorder/container.h"
#include "host/recorder/frame_timing.h"
#include "host/recorder/sound_track.h"
#include "host/recorder/video_track.h"
#include "host/recorder/work_queue.h"

extern "C" {
#include <libavutil/log.h>
}

namespace host {

namespace {

// What the machine's thread may hand over before it waits for the encoding: eight frames and
// the sound gathered before each.
constexpr std::size_t QueueCapacity = 16;

struct Job {
    enum class Kind { Sound, Frame };
    Kind What = Kind::Sound;
    pc::IndexedImage Image;
    std::vector<std::uint8_t> Sound;
    std::uint32_t PeriodUs = 0;
    pc::Nanoseconds Time = 0;  // since the recording's first frame
};

class FfmpegRecorder final : public VideoRecorder {
public:
    FfmpegRecorder(const RecordSettings& settings, FramePeriod period)
        : Settings(settings), Period(period), Output(Failure), Sound(Output, Failure) {}
    ~FfmpegRecorder() override { Finish(); }

    // Creates the file, sets up the tracks and starts the queue's thread. Returns the reason it
    // cannot, or "".
    std::string Open();

    void Frame(const pc::IndexedImage& image, pc::Nanoseconds time) override;
    void Samples(std::span<const std::uint8_t> samples, std::uint32_t periodUs) override;
    std::string Finish() override;
    std::string Error() const override { return Failure.Reason(); }
    const std::string& File() const override { return Settings.File; }
    std::int64_t FramesTaken() const override { return Taken; }

private:
    // The queue's thread.
    void Process(Job& job);
    void ShowFrame(pc::IndexedImage& image);
    // Fixed output rate: encodes the held frame for every output frame before machine frame n
    // starts.
    void EncodeHeldBefore(std::int64_t n);
    void End();
    // The machine's thread: hands the samples gathered since the last frame, all at one rate, to
    // the queue.
    void PushPendingSound();

    const RecordSettings Settings;
    const FramePeriod Period;
    FramePeriod TimeBase{};
    FirstFailure Failure;
    Container Output;
    std::unique_ptr<VideoTrack> Video;
    SoundTrack Sound;

    // The queue's thread.
    pc::IndexedImage Held;  // fixed output rate: the newest machine frame
    std::int64_t MachineFrames = 0;
    std::int64_t OutputFrames = 0;

    // The machine's thread.
    bool Started = false;
    bool Finished = false;
    pc::Nanoseconds Start = 0;
    std::int64_t Taken = 0;
    std::vector<std::uint8_t> PendingSound;
    std::uint32_t PendingPeriodUs = 0;
    std::string FinishError;

    std::unique_ptr<WorkQueue<Job>> Queue;  // last: its thread uses everything above
};

std::string FfmpegRecorder::Open() {
    std::optional<VideoFormat> format = VideoFormatFor(Settings.File);
    if (!format) return "the name must end in .mkv or .mp4";
    TimeBase = VideoTimeBase(Period, Settings.Fps);
    std::string error = Output.Create(Settings.File, *format);
    if (!error.empty()) return error;
    Video = OpenVideoTrack(*format, Settings, TimeBase, Output, Failure, error);
    if (!Video) return error;
    if (!(error = Sound.Open(*format)).empty()) return error;
    if (!(error = Output.Begin()).empty()) return error;
    Queue = std::make_unique<WorkQueue<Job>>(
        QueueCapacity, Failure, [this](Job& job) { Process(job); }, [this] { End(); });
    return "";
}

void FfmpegRecorder::Process(Job& job) {
    switch (job.What) {
        case Job::Kind::Sound:
            Sound.Samples(job.Sound, job.PeriodUs);
            break;
        case Job::Kind::Frame:
            Sound.Keep(job.Time);
            ShowFrame(job.Image);
            break;
    }
}

void FfmpegRecorder::ShowFrame(pc::IndexedImage& image) {
    std::int64_t n = MachineFrames++;
    if (Settings.Fps <= 0) {
        Video->Picture(image, n);
        return;
    }
    // Output frames before this machine frame's start show the one before it.
    EncodeHeldBefore(n);
    Held = std::move(image);
}

void FfmpegRecorder::EncodeHeldBefore(std::int64_t n) {
    std::int64_t until = OutputFramesBefore(n, Period, Settings.Fps);
    while (OutputFrames < until) Video->Picture(Held, OutputFrames++);
}

void FfmpegRecorder::End() {
    // The video lasts until the end of its last frame; the sound ends there too.
    if (Settings.Fps > 0) EncodeHeldBefore(MachineFrames);
    std::int64_t frames = Settings.Fps > 0 ? OutputFrames : MachineFrames;
    Sound.End(SamplesInFrames(frames, TimeBase, CardAudio::RateHz));
    Video->End();
    Sound.Flush();
    Output.End();
}

void FfmpegRecorder::PushPendingSound() {
    if (PendingSound.empty()) return;
    Job sound;
    sound.Sound = std::move(PendingSound);
    sound.PeriodUs = PendingPeriodUs;
    PendingSound.clear();
    Queue->Push(std::move(sound));
}

void FfmpegRecorder::Frame(const pc::IndexedImage& image, pc::Nanoseconds time) {
    if (Finished) return;
    if (!Started) {
        Started = true;
        Start = time;
        PendingSound.clear();
    }
    PushPendingSound();
    Job frame;
    frame.What = Job::Kind::Frame;
    frame.Image = image;
    frame.Time = time - Start;
    Queue->Push(std::move(frame));
    ++Taken;
}

void FfmpegRecorder::Samples(std::span<const std::uint8_t> samples, std::uint32_t periodUs) {
    if (!Started || Finished) return;
    if (periodUs != PendingPeriodUs) PushPendingSound();
    PendingPeriodUs = periodUs;
    PendingSound.insert(PendingSound.end(), samples.begin(), samples.end());
}

std::string FfmpegRecorder::Finish() {
    if (Finished) return FinishError;
    Finished = true;
    if (!Queue) return FinishError = Failure.Reason();
    PushPendingSound();
    FinishError = Queue->Close();
    return FinishError;
}

}  // namespace

std::unique_ptr<VideoRecorder> CreateFfmpegRecorder(const RecordSettings& settings,
                                                    FramePeriod period, std::string& error) {
    // The encoders' own reports (settings, statistics) are not the host's to print.
    av_log_set_level(AV_LOG_ERROR);
    auto recorder = std::make_unique<FfmpegRecorder>(settings, period);
    error = recorder->Open();
    if (!error.empty()) return nullptr;
    return recorder;
}

}  // namespace host
