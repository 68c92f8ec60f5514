#include "host/capture/trace_writer.h"

#include <cstdarg>

namespace host {

void TraceWriter::Line(pc::Nanoseconds t, const char* format, ...) {
    std::FILE* out = Out.Stream();
    if (!out) return;
    std::fprintf(out, "%lld %lld ", static_cast<long long>(t / pc::Microsecond),
                 static_cast<long long>(Timing.RetraceCount(t)));
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(out, format, arguments);
    va_end(arguments);
    std::fputc('\n', out);
    Out.Check();
}

void TraceWriter::Flush() {
    if (!RunPending) return;
    RunPending = false;
    if (RunCount == 1) {
        Line(RunTime, "in %x %02x", RunPort, RunValue);
    } else {
        Line(RunTime, "in %x %02x x%llu", RunPort, RunValue,
             static_cast<unsigned long long>(RunCount));
    }
}

void TraceWriter::PortRead(pc::Nanoseconds t, std::uint16_t port, std::uint8_t value,
                           std::uint32_t count) {
    if (RunPending && RunPort == port && RunValue == value) {
        RunCount += count;
        return;
    }
    Flush();
    RunPending = true;
    RunTime = t;
    RunPort = port;
    RunValue = value;
    RunCount = count;
}

void TraceWriter::PortWrite(pc::Nanoseconds t, std::uint16_t port, std::uint8_t value) {
    Flush();
    Line(t, "out %x %02x", port, value);
}

void TraceWriter::SoftwareInterrupt(pc::Nanoseconds t, std::uint8_t number,
                                    const pc::Registers& r) {
    Flush();
    Line(t, "int %02x AH=%02x AL=%02x BX=%04x CX=%04x DX=%04x DS=%04x ES=%04x", number, r.AH(),
         r.AL(), r.BX, r.CX, r.DX, r.DS, r.ES);
}

void TraceWriter::InterruptEntry(pc::Nanoseconds t, int line) {
    Flush();
    Line(t, "irq %d", line);
}

void TraceWriter::InterruptReturn(pc::Nanoseconds t) {
    Flush();
    Line(t, "iret");
}

void TraceWriter::ProcessExit(pc::Nanoseconds t, int code) {
    Flush();
    Line(t, "exit %d", code);
}

void TraceWriter::Reset(pc::Nanoseconds t) {
    Flush();
    Line(t, "reset");
}

}  // namespace host
