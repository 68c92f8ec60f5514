// The virtual clock and its schedule: the timed devices, each one's next event as it last told
// it, and the running of those events in time order as the clock moves on.
//
// A device's next event changes only at its own events, at an access to its ports (or to a port
// named to move it), or when it is reached from outside the machine. The first two refresh its
// entry here (Refresh); the others mark the whole schedule stale (MarkStale), and every device
// is asked afresh when the schedule is next needed. The schedule knows devices only as
// TimedDevice: which device is which is the machine's business.
#pragma once

#include <vector>

#include "pc/device.h"
#include "pc/time.h"

namespace pc {

class Scheduler {
public:
    Nanoseconds Now() const { return Clock; }

    // Puts a device into the schedule, after those already in it: devices whose events fall at
    // the same moment run in that order.
    void Attach(TimedDevice* device);
    // The clock stops at `t` (Never: it does not): RunUntil goes no further.
    void SetStopTime(Nanoseconds t) { StopTime = t; }

    // The time of the next event: the earliest of the devices' and the stop time.
    Nanoseconds NextEventTime() const;
    // Asks one device again for its next event, after a port access may have moved it.
    void Refresh(TimedDevice* device);
    // Any device may have changed: every one is asked again when the schedule is next needed.
    void MarkStale() { Stale = true; }

    // Moves the clock to `target` (never back), letting every event due by then happen in time
    // order, and brings the devices' steady work up to the clock. Returns false, with the clock
    // at the stop time and nothing of that moment run, when the stop time comes first.
    bool RunUntil(Nanoseconds target);
    // Brings every device's steady work (see TimedDevice::CatchUp) up to the clock.
    void CatchUp();

private:
    Nanoseconds Clock = 0;
    Nanoseconds StopTime = Never;
    std::vector<TimedDevice*> Devices;
    std::vector<TimedDevice*> SteadyDevices;  // those of them with steady work
    mutable std::vector<Nanoseconds> DeviceEvents;
    mutable Nanoseconds EarliestEvent = Never;  // the first of them
    mutable bool Stale = true;
};

}  // namespace pc
