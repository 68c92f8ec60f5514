// A source of the program that uses what the virtual PC exposes to it, through its one header:
// it compiles with the program's include paths.
#include "pc/system.h"

namespace {

constexpr pc::DataSegmentBlock<16> Block(0x100);
pc::ShortString<8> Name("probe");

}  // namespace

int ProbeSystem() {
    pc::Registers r;
    r.SetAH(0x30);
    pc::Intr(0x21, r);
    pc::FarPtr where = Block.Address();
    return pc::In(0x60) + static_cast<int>(Name.Size()) + where.Offset + r.AL();
}
