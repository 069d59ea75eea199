# Writes OUT_DIR/SYMBOL.{h,cpp} holding the bytes of INPUT (run with cmake -P).
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE "${OUT_DIR}/${SYMBOL}.h"
  "#pragma once\n#include <string_view>\n\nnamespace embedded {\n"
  "// The bytes of ${INPUT}, compiled in.\nstd::string_view ${SYMBOL}();\n}  // namespace embedded\n")
file(WRITE "${OUT_DIR}/${SYMBOL}.cpp"
  "#include \"embedded/${SYMBOL}.h\"\n\nnamespace embedded {\nnamespace {\n"
  "constexpr char kBytes[] = {${bytes} '\\0'};\n}\n"
  "std::string_view ${SYMBOL}() { return {kBytes, ${size}}; }\n}  // namespace embedded\n")
