// Writes the mixing benchmark's short-loop modules: one song in the manner of a chip tune
// (test::ChipTuneModule) with samples that loop every 2, 10 and 32 bytes, as loop2.mod,
// loop10.mod and loop32.mod, and the same song with loops of 4096 bytes, loop4096.mod, to
// compare them with.
//
//   make_loop_modules FOLDER
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/module_builder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_loop_modules FOLDER\n");
        return 2;
    }
    std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    for (std::uint16_t loop : {2, 10, 32, 4096}) {
        std::vector<std::uint8_t> bytes = test::ChipTuneModule(loop);
        std::filesystem::path file = folder / ("loop" + std::to_string(loop) + ".mod");
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "make_loop_modules: cannot write %s\n", file.c_str());
            return 1;
        }
    }
    return 0;
}
