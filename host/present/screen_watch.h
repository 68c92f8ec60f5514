// Whether the monitor's picture can have changed since the last look, found cheaply from what
// the picture is made of: a text screen is drawn (720 x 400 dots) from 4,000 bytes of memory,
// the cursor, the blink phase, the attribute controller and the DAC, so a host that waits on a
// text screen compares those few bytes each frame rather than the drawn screen. A graphics
// screen is its 64,000 bytes and the DAC.
#pragma once

#include <cstdint>
#include <vector>

namespace pc {
class Machine;
}

namespace host {

class ScreenWatch {
public:
    // True on the first call and whenever anything the picture is made of differs from the
    // previous call's.
    bool Changed(const pc::Machine& machine);
    // The next call reports a change whatever it finds.
    void Forget() { Last.clear(); }

private:
    std::vector<std::uint8_t> Last;
    std::vector<std::uint8_t> Now;
};

}  // namespace host
