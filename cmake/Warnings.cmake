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

# zbx_module_ready(TARGET...): libraries that a shared module (the recorder module, the libretro
# core) links as well as the programs: position-independent code that exports nothing, so that
# inside a module calls and globals stay direct and the module shows only its entry points.
function(zbx_module_ready)
    if(NOT EMSCRIPTEN)
        set_target_properties(${ARGN} PROPERTIES POSITION_INDEPENDENT_CODE ON
            CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    endif()
endfunction()
