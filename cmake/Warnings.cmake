# Common compile settings for every target of the project.
add_library(zbx_options INTERFACE)
target_compile_options(zbx_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow)
if(ZBX_SANITIZE OR ZBX_FUZZ)
    target_compile_options(zbx_options INTERFACE -fsanitize=address,undefined
        -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(zbx_options INTERFACE -fsanitize=address,undefined)
endif()
if(ZBX_FUZZ)
    # Every library the fuzz target links is built instrumented for libFuzzer and checked by the
    # address and undefined-behaviour sanitizers, so that every access it makes is checked. The
    # coverage is counted by edge (inline-8bit-counters, pc-table) without a call at every
    # comparison (trace-cmp, which -fsanitize=fuzzer-no-link adds): that cost half of each run
    # in the loader's and mixer's loops, and the few byte strings the loader compares against
    # come from the seeds and fuzz/module.dict.
    target_compile_options(zbx_options INTERFACE -fsanitize-coverage=inline-8bit-counters,pc-table)
endif()
if(EMSCRIPTEN)
    # The machine ends the program, a reset and a power-off by exceptions: they must be caught.
    target_compile_options(zbx_options INTERFACE -fexceptions)
    target_link_options(zbx_options INTERFACE -fexceptions)
endif()
