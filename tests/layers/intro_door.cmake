# The program meets the virtual PC through pc/system.h alone: no source of intro/ includes any
# other header of pc/ (those that pc/system.h itself includes are in the program's include root
# so that it compiles, not for the program to include).
#   cmake -DINTRO_DIR=... -P intro_door.cmake
file(GLOB_RECURSE sources ${INTRO_DIR}/*.h ${INTRO_DIR}/*.cpp)
set(past "")
foreach(source IN LISTS sources)
    file(STRINGS ${source} lines REGEX "^#include \"pc/")
    foreach(line IN LISTS lines)
        if(NOT line STREQUAL "#include \"pc/system.h\"")
            file(RELATIVE_PATH name ${INTRO_DIR} ${source})
            list(APPEND past "intro/${name}: ${line}")
        endif()
    endforeach()
endforeach()
if(past)
    list(JOIN past "\n" text)
    message(FATAL_ERROR "the program includes pc/ past pc/system.h:\n${text}")
endif()
