#include "host/headless/headless_host.h"

#include <cstdio>

#include "host/common/session.h"
#include "pc/hardware/vga.h"

namespace host {

namespace {

class HeadlessLink : public pc::HostLink {
public:
    explicit HeadlessLink(Session& session) : Owner(session) {}
    void DisplayStart(pc::Machine&) override { Owner.DisplayStart(); }

private:
    Session& Owner;
};

constexpr int DefaultTimeOfDay = 12 * 3600;

}  // namespace

int RunHeadless(const Options& given, const std::string& defaultDirectory) {
    std::string problem = StartProblem(given);
    if (!problem.empty()) {
        std::fprintf(stderr, "zorbitex: %s\n", problem.c_str());
        return BadArgumentStatus;
    }
    // Nobody is there to close a window: a run whose key timeline never reaches the end (a
    // missing or mistimed key) powers off by itself.
    Options options = given;
    bool defaultLimit = !options.MaxTimeMs;
    if (defaultLimit) options.MaxTimeMs = HeadlessDefaultMaxTimeMs;
    Session session(options, MachineSettingsFor(options, defaultDirectory, DefaultTimeOfDay));
    if (defaultLimit) session.SetPowerOffNote(", the headless limit without --max-time");
    HeadlessLink link(session);
    int status = session.Run(link, stdout);
    // Captures asked for after the end show the final screen at the prompt.
    if (status != MachineResetStatus && status != PoweredOffStatus) {
        pc::Nanoseconds last = session.LastPendingCapture();
        pc::Machine& machine = session.Machine();
        try {
            // Up to the first display start at or after the last capture's time.
            pc::Nanoseconds until = pc::VgaTiming::NextDisplayStart(last);
            if (until >= machine.Now()) machine.Idle(until - machine.Now() + 1);
        } catch (const pc::MachineReset&) {
        } catch (const pc::PoweredOff&) {
        }
    }
    status = session.Finish(status);
    session.PrintStats();
    return status;
}

}  // namespace host
