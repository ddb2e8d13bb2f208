# Writes the TV-mode name tables of the navigation module (OUTPUT, a C++
# source) from the script's enumeration source (INPUT, enums.js), so that a
# mode the TV reports reaches the page by the very key the page passes modes
# in. TABLES pairs each script enumeration with the C++ array it fills:
# "EServiceMode=kServiceModeNames,EAntennaMode=kAntennaModeNames".
file(READ ${INPUT} source)
string(REPLACE "," ";" TABLES "${TABLES}")
set(arrays "")
foreach(pair IN LISTS TABLES)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 table)
  list(GET pair 1 array)
  string(FIND "${source}" "var ${table} = Object.freeze({" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "${INPUT}: no enumeration ${table}")
  endif()
  string(SUBSTRING "${source}" ${start} -1 body)
  string(FIND "${body}" "});" end)
  string(SUBSTRING "${body}" 0 ${end} body)
  # Comments may name members too; only the members count.
  string(REGEX REPLACE "//[^\n]*" "" body "${body}")
  string(REGEX MATCHALL "[A-Z0-9_]+: *-?[0-9]+" members "${body}")
  list(LENGTH members count)
  if(count EQUAL 0)
    message(FATAL_ERROR "${INPUT}: enumeration ${table} has no members")
  endif()
  string(APPEND arrays "const ModeName ${array}[] = {\n")
  foreach(member IN LISTS members)
    string(REGEX REPLACE "^([A-Z0-9_]+): *(-?[0-9]+)$" "    {\\2, \"\\1\"},\n" line "${member}")
    string(APPEND arrays "${line}")
  endforeach()
  string(APPEND arrays "};\nconst size_t ${array}Count = ${count};\n\n")
endforeach()
file(WRITE ${OUTPUT}.tmp
"// Generated from src/qor/script/enums.js; do not edit.\n"
"#include \"qor/mode_names.h\"\n\n"
"namespace extension {\nnamespace qor {\n\n"
"${arrays}"
"}  // namespace qor\n}  // namespace extension\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
