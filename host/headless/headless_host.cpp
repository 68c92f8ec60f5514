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

int RunHeadless(const Options& options, const std::string& defaultDirectory) {
    Session session(options, MachineSettingsFor(options, defaultDirectory, DefaultTimeOfDay));
    if (!session.SetupError().empty()) return BadArgumentStatus;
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
    session.PrintStats();
    if (session.CaptureFailed() && status == 0) return 1;
    return status;
}

}  // namespace host
