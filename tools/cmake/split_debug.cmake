# Splits a freshly linked library into what is installed: the library
# stripped and without its build-tree rpath (STRIPPED), and its debug
# information under DEBUG_ROOT as .build-id/<first two hex digits>/<rest>.debug,
# the name debuggers derive from the build id written into the stripped file.
# OBJCOPY and READELF are the target's tools (a cross build's own).
#
#   cmake -DLIBRARY=... -DSTRIPPED=... -DDEBUG_ROOT=... -DOBJCOPY=... -DREADELF=...
#         -P split_debug.cmake
foreach(var LIBRARY STRIPPED DEBUG_ROOT OBJCOPY READELF)
  if(NOT ${var})
    message(FATAL_ERROR "split_debug.cmake: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND ${READELF} -n ${LIBRARY} OUTPUT_VARIABLE notes RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${READELF} -n ${LIBRARY} failed")
endif()
if(NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
  message(FATAL_ERROR "${LIBRARY} has no build id: link it with --build-id")
endif()
set(debug_file ${DEBUG_ROOT}/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug)

# Only the current build's file: the folder is installed as it is.
file(REMOVE_RECURSE ${DEBUG_ROOT})
get_filename_component(debug_dir ${debug_file} DIRECTORY)
get_filename_component(stripped_dir ${STRIPPED} DIRECTORY)
file(MAKE_DIRECTORY ${debug_dir} ${stripped_dir})
execute_process(COMMAND ${OBJCOPY} --only-keep-debug ${LIBRARY} ${debug_file}
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJCOPY} --only-keep-debug ${LIBRARY} failed")
endif()
execute_process(COMMAND ${OBJCOPY} --strip-unneeded ${LIBRARY} ${STRIPPED}.tmp
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJCOPY} --strip-unneeded ${LIBRARY} failed")
endif()
# The runtime loads the library by path and the platform's libraries are the
# system's: the installed file has no rpath.
file(RPATH_REMOVE FILE ${STRIPPED}.tmp)
file(RENAME ${STRIPPED}.tmp ${STRIPPED})
