#include "pc/scheduler.h"

#include <algorithm>

namespace pc {

void Scheduler::Attach(TimedDevice* device) {
    Devices.push_back(device);
    if (device->HasSteadyWork()) SteadyDevices.push_back(device);
    Stale = true;
}

Nanoseconds Scheduler::NextEventTime() const {
    if (Stale) {
        DeviceEvents.resize(Devices.size());
        EarliestEvent = Never;
        for (std::size_t i = 0; i < Devices.size(); ++i) {
            DeviceEvents[i] = Devices[i]->NextEvent();
            EarliestEvent = std::min(EarliestEvent, DeviceEvents[i]);
        }
        Stale = false;
    }
    return std::min(EarliestEvent, StopTime);
}

void Scheduler::Refresh(TimedDevice* device) {
    if (Stale) return;
    EarliestEvent = Never;
    for (std::size_t i = 0; i < Devices.size(); ++i) {
        if (Devices[i] == device) DeviceEvents[i] = device->NextEvent();
        EarliestEvent = std::min(EarliestEvent, DeviceEvents[i]);
    }
}

bool Scheduler::RunUntil(Nanoseconds target) {
    if (!Stale && target < std::min(EarliestEvent, StopTime)) {
        // Nothing falls due: the clock moves on and the devices' steady work with it.
        Clock = std::max(Clock, target);
        CatchUp();
        return true;
    }
    for (;;) {
        Nanoseconds next = NextEventTime();
        if (next > target) break;
        Clock = std::max(Clock, next);
        if (Clock >= StopTime) return false;
        for (TimedDevice* device : Devices) {
            if (device->NextEvent() <= Clock) device->RunUntil(Clock);
        }
        // An event may change any device (a display start runs the host, which may press keys).
        Stale = true;
    }
    Clock = std::max(Clock, target);
    // A device's steady work may read memory (a sound card's DAC reads a byte at every output
    // sample): bring it up to the clock before the program runs on and may change that memory.
    CatchUp();
    return true;
}

void Scheduler::CatchUp() {
    for (TimedDevice* device : SteadyDevices) device->CatchUp(Clock);
}

}  // namespace pc
