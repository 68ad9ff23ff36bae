# Writes OUT, a C++ source whose function vantu::vectors::SYMBOL() returns the
# bytes of IN exactly (line ends included). Run as `cmake -P` at build time.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Break the array into lines of 32 bytes (160 characters) to keep it readable.
string(REGEX REPLACE "((0x..,){32})" "\\1\n    " bytes "${bytes}")
get_filename_component(name "${IN}" NAME)
file(WRITE "${OUT}.tmp" "// Generated from shared/vectors/${name} at build time; do not edit.
#include \"shared/vectors.h\"

namespace vantu::vectors {

namespace {
const unsigned char k_${SYMBOL}[] = {
    ${bytes}0x00};
}  // namespace

std::string_view ${SYMBOL}() { return {reinterpret_cast<const char*>(k_${SYMBOL}), ${size}}; }

}  // namespace vantu::vectors
")
file(RENAME "${OUT}.tmp" "${OUT}")
