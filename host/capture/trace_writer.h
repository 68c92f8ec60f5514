// The I/O trace: one line per event, "TIME_US FRAME EVENT". TIME_US is the virtual time in whole
// microseconds, FRAME the number of vertical retraces begun since time 0. EVENT is one of
//   in PORT VALUE            a port read (hex, lower case, no prefix: "in 3da 08")
//   in PORT VALUE xCOUNT     COUNT consecutive reads of one port that all gave VALUE, at the
//                            time of the first
//   out PORT VALUE           a port write
//   int NN AH=xx AL=xx BX=xxxx CX=xxxx DX=xxxx DS=xxxx ES=xxxx
//                            a video BIOS or DOS call, with the registers it was given
//   irq N / iret             a hardware interrupt's entry (line N) and return
//   reset                    the jump to the processor's reset entry
//   exit CODE                the end of the process (decimal)
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/capture/output_file.h"
#include "pc/bus_observer.h"
#include "pc/hardware/vga.h"

namespace host {

class TraceWriter : public pc::BusObserver {
public:
    // Writes to `file`, which it does not close, and after a failed write no more; frames are
    // counted at the VGA's `timing`.
    TraceWriter(OutputFile& file, const pc::VgaTiming& timing) : Out(file), Timing(timing) {}
    ~TraceWriter() override { Flush(); }

    void PortRead(pc::Nanoseconds t, std::uint16_t port, std::uint8_t value,
                  std::uint32_t count) override;
    void PortWrite(pc::Nanoseconds t, std::uint16_t port, std::uint8_t value) override;
    void SoftwareInterrupt(pc::Nanoseconds t, std::uint8_t number, const pc::Registers& r) override;
    void InterruptEntry(pc::Nanoseconds t, int line) override;
    void InterruptReturn(pc::Nanoseconds t) override;
    void ProcessExit(pc::Nanoseconds t, int code) override;
    void Reset(pc::Nanoseconds t) override;

    // Writes out a pending run of reads.
    void Flush();

private:
    void Line(pc::Nanoseconds t, const char* format, ...) __attribute__((format(printf, 3, 4)));

    OutputFile& Out;
    pc::VgaTiming Timing;
    bool RunPending = false;
    pc::Nanoseconds RunTime = 0;
    std::uint16_t RunPort = 0;
    std::uint8_t RunValue = 0;
    std::uint64_t RunCount = 0;
};

}  // namespace host
