#include "tests/support/bus_recorder.h"

#include <cstdio>

namespace test {

std::vector<std::uint8_t> BusRecorder::Writes(std::uint16_t port) const {
    std::vector<std::uint8_t> values;
    for (const BusEvent& e : Events) {
        if (e.What == BusEvent::Kind::Write && e.Port == port) values.push_back(e.Value);
    }
    return values;
}

std::uint64_t BusRecorder::ReadCount(std::uint16_t port) const {
    std::uint64_t count = 0;
    for (const BusEvent& e : Events) {
        if (e.What == BusEvent::Kind::Read && e.Port == port) count += e.Count;
    }
    return count;
}

std::vector<std::string> BusRecorder::PortLines() const {
    std::vector<std::string> lines;
    char text[32];
    for (const BusEvent& e : Events) {
        if (e.What == BusEvent::Kind::Read) {
            std::snprintf(text, sizeof text, "in %x %02x", e.Port, e.Value);
            for (std::uint32_t i = 0; i < e.Count; ++i) lines.emplace_back(text);
        } else if (e.What == BusEvent::Kind::Write) {
            std::snprintf(text, sizeof text, "out %x %02x", e.Port, e.Value);
            lines.emplace_back(text);
        }
    }
    return lines;
}

}  // namespace test
