#include "host/present/screen_watch.h"

#include <algorithm>
#include <cstring>

#include "pc/hardware/monitor.h"
#include "pc/machine.h"

namespace host {

namespace {

template <typename T>
void Append(std::vector<std::uint8_t>& out, const T& value) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

}  // namespace

bool ScreenWatch::Changed(const pc::Machine& machine) {
    const pc::Vga& vga = machine.Video();
    const pc::DisplayFormat& format = vga.Format();
    Now.clear();
    Append(Now, static_cast<std::uint8_t>(format.Kind));
    Append(Now, format.Columns);
    Append(Now, format.Rows);
    Append(Now, format.CharHeight);
    Append(Now, static_cast<std::uint8_t>(format.DoubleWidth));
    Append(Now, static_cast<std::uint8_t>(format.Monochrome));
    Append(Now, format.MemoryBase);
    Now.insert(Now.end(), vga.Dac().begin(), vga.Dac().end());
    std::uint32_t bytes;
    if (format.Kind == pc::DisplayKind::Text) {
        bytes = static_cast<std::uint32_t>(std::max(0, format.Columns * format.Rows * 2));
        for (int i = 0; i < 32; ++i) Now.push_back(vga.AttributeRegister(i));
        Append(Now, vga.CursorLocation());
        Append(Now, vga.CursorStartLine());
        Append(Now, vga.CursorEndLine());
        Append(Now, static_cast<std::uint8_t>(vga.CursorDisabled()));
        pc::TextBlink blink = pc::TextBlinkAt(vga.Timing().FrameAt(machine.Now()));
        Append(Now, static_cast<std::uint8_t>(blink.CursorOn));
        Append(Now, static_cast<std::uint8_t>(blink.CharactersOn));
    } else {
        bytes = 320 * 200;
    }
    std::size_t memory = Now.size();
    Now.resize(memory + bytes);
    machine.Mem().CopyOut(format.Kind == pc::DisplayKind::Text ? format.MemoryBase : 0xA0000,
                          Now.data() + memory, bytes);
    bool changed = Now != Last;
    std::swap(Now, Last);
    return changed;
}

}  // namespace host
