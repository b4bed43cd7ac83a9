# Turns a binary file into a C++ source defining `const uint8_t* NAME()` and, when SIZE_FUNCTION is
# given, `int32_t SIZE_FUNCTION()`. Run at build time: cmake -DINPUT=.. -DOUTPUT=.. -DNAME=..
# [-DSIZE_FUNCTION=..] -P embed_binary.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){24})" "\\1\n    " bytes "${bytes}")
get_filename_component(input_name "${INPUT}" NAME)
set(source "// Generated from ${input_name} by embed_binary.cmake; do not edit.\n")
string(APPEND source "#include <cstdint>\n\nnamespace {\nconst uint8_t block[${byte_count} + 1] = {\n    ${bytes}\n};\n}  // namespace\n\n")
string(APPEND source "const uint8_t* ${NAME}()\n{\n    return block;\n}\n")
if(SIZE_FUNCTION)
  string(APPEND source "\nint32_t ${SIZE_FUNCTION}()\n{\n    return ${byte_count};\n}\n")
endif()
file(WRITE "${OUTPUT}.tmp" "${source}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
