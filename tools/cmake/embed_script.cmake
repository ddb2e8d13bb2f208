# Joins the script files (INPUTS, in order) into one NUL-terminated byte array,
# kSource_qor_api, written to OUTPUT. A byte array has no length limit of the
# kind string literals have.
set(joined "")
foreach(input IN LISTS INPUTS)
  file(READ ${input} content HEX)
  string(APPEND joined "${content}")
  # Separate files by a newline so that a file without one at its end cannot
  # glue its last line to the next file's first.
  string(APPEND joined "0a")
endforeach()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${joined}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp
"// Generated from src/qor/script/*.js; do not edit.\n"
"namespace extension {\nnamespace qor {\n"
"extern const char kSource_qor_api[];\n"
"const char kSource_qor_api[] = {\n${bytes}\n0};\n"
"}  // namespace qor\n}  // namespace extension\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
