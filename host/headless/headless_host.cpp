#include "host/headless/headless_host.h"

#include <cstdio>
#include <string>

#include "host/capture/progress_line.h"
#include "host/present/presenter.h"
#include "host/session/refresh_mode.h"
#include "host/session/session.h"
#include "pc/hardware/vga.h"

namespace host {

namespace {

// With --display-rate: a display refreshing at that rate in virtual time, shown the machine's
// frames by the presenter the window uses. Its refreshes fall half a period after time 0, as
// a display's do at a moment of its own rather than on the machine's frame starts.
class SimulatedDisplay {
public:
    explicit SimulatedDisplay(std::int64_t milliHz)
        : Refreshes(milliHz, RefreshClock(milliHz, 0).Period() / 2) {}

    // A frame started at t: the refreshes before it showed what was there.
    void FrameReady(pc::Nanoseconds t) {
        RefreshUntil(t);
        Shows.FrameReady(t);
    }
    // The refreshes before t.
    void RefreshUntil(pc::Nanoseconds t) {
        while (Refreshes.Time(Next) < t) Shows.Refresh(Refreshes.Time(Next++));
    }
    PresentCounts Counts() const { return Shows.Counts(); }

private:
    RefreshClock Refreshes;
    std::int64_t Next = 0;
    Presenter Shows;
};

// "zorbitex: recording, 12.3 s of virtual time, 2.1x real time"
std::string RecordingProgress(pc::Nanoseconds virtualNs, std::int64_t wallNs) {
    std::int64_t tenths = virtualNs / 100'000'000;
    return "zorbitex: recording, " + std::to_string(tenths / 10) + "." +
           std::to_string(tenths % 10) + " s of virtual time, " + SpeedText(virtualNs, wallNs);
}

class HeadlessLink : public pc::HostLink {
public:
    HeadlessLink(Session& session, std::optional<std::int64_t> displayMilliHz,
                 ProgressLine& progress)
        : Owner(session), Progress(progress) {
        if (displayMilliHz) Display.emplace(*displayMilliHz);
    }
    void DisplayStart(pc::Machine& machine) override {
        Owner.DisplayStart();
        if (Display) Display->FrameReady(machine.Now());
        Progress.Update(
            [&machine](std::int64_t wallNs) { return RecordingProgress(machine.Now(), wallNs); });
    }
    std::optional<SimulatedDisplay>& Simulated() { return Display; }

private:
    Session& Owner;
    ProgressLine& Progress;
    std::optional<SimulatedDisplay> Display;
};

}  // namespace

int RunHeadless(const Options& given, const std::string& defaultDirectory) {
    // Nobody is there to close a window: a run whose key timeline never reaches the end (a
    // missing or mistimed key) powers off by itself.
    Options options = given;
    bool defaultLimit = !options.MaxTimeMs;
    if (defaultLimit) options.MaxTimeMs = HeadlessDefaultMaxTimeMs;
    pc::MachineSettings settings = MachineSettingsFor(options, defaultDirectory, pc::DefaultTimeOfDaySeconds);
    SessionOutputs outputs;
    std::string problem = StartProblem(options, settings.DosDirectory, outputs);
    if (!problem.empty()) {
        std::fprintf(stderr, "zorbitex: %s\n", problem.c_str());
        return BadArgumentStatus;
    }
    VgaRateChoice rate =
        ChooseVgaRate(options.Refresh, options.RefreshMilliHz, options.DisplayMilliHz);
    if (!rate.Note.empty())
        std::fprintf(stderr, "zorbitex: --refresh host: %s\n", rate.Note.c_str());
    if (rate.MilliHz) settings.VgaDotClockHz = pc::VgaTiming::DotClockForMilliHz(*rate.MilliHz);
    Session session(options, settings, std::move(outputs));
    if (defaultLimit) session.SetPowerOffNote(", the headless limit without --max-time");
    // A recording takes a while: its progress is shown on a terminal, up to the run's end.
    ProgressLine progress(!options.RecordFile.empty());
    HeadlessLink link(session, options.DisplayMilliHz, progress);
    session.SetRunEndHook([&progress, &session] {
        progress.Finish([&session](std::int64_t wallNs) {
            return RecordingProgress(session.Machine().Now(), wallNs);
        });
    });
    int status = session.Run(link, stdout);
    pc::Machine& machine = session.Machine();
    // Captures asked for after the end show the final screen at the prompt.
    if (status != MachineResetStatus && status != PoweredOffStatus && !session.StoppedBy()) {
        // Up to the first display start at or after the last capture's time.
        pc::Nanoseconds until =
            machine.Video().Timing().NextDisplayStart(session.LastPendingCapture());
        if (until >= machine.Now()) session.IdleAfterEnd(until - machine.Now() + 1);
    }
    status = session.Finish(status);
    session.PrintStats();
    if (options.PresentStats) {
        PresentReport report;
        report.Renderer = "none";
        report.RendererReason = "headless";
        report.VgaHz = static_cast<double>(machine.Video().Timing().FrameRateMilliHz()) / 1000;
        report.Note = rate.Note;
        if (auto& display = link.Simulated()) {
            display->RefreshUntil(machine.Now());
            report.DisplayHz = static_cast<double>(*options.DisplayMilliHz) / 1000;
            report.Counts = display->Counts();
        }
        std::fprintf(stderr, "zorbitex: %s\n", PresentLine(report).c_str());
    }
    return status;
}

}  // namespace host
