# Writes a file's bytes into a C++ source, as the function FUNCTION (a qualified name) returning
# them as a std::span<const std::uint8_t>:
#   cmake -DINPUT=FILE -DOUTPUT=SOURCE.cpp -DHEADER=HEADER.h -DFUNCTION=ns::Name -P EmbedBytes.cmake
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Sixteen bytes a line.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
get_filename_component(name ${INPUT} NAME)
string(REGEX MATCH "^(.*)::([^:]+)$" qualified ${FUNCTION})
set(namespace ${CMAKE_MATCH_1})
set(function ${CMAKE_MATCH_2})
file(WRITE ${OUTPUT} "// ${name}, ${size} bytes, written here at build time.
#include \"${HEADER}\"

#include <array>

namespace ${namespace} {

namespace {

constexpr std::array<std::uint8_t, ${size}> Bytes = {
    ${bytes}
};

}  // namespace

std::span<const std::uint8_t> ${function}() {
    return Bytes;
}

}  // namespace ${namespace}
")
