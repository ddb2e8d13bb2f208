# WebAssembly (Emscripten): the product, the platform stand-ins and the
# simulated TV service in one single-threaded module with its loader
# (platform/wasm). Threads would need cross-origin isolation in browsers and a
# pthread build of the module; without them the stand-ins run their worker's
# jobs and the simulator's signals on the JavaScript event loop.

# The library, the stand-ins and the simulator throw and catch C++ exceptions;
# Emscripten leaves catching off unless asked.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

# picojson is header-only and comes from the build machine's packages, but
# the machine's include folder must not reach the compiler: its C library
# headers would shadow Emscripten's. A copy in a folder of its own does.
find_path(QOR_HOST_PICOJSON_DIR picojson.h PATHS /usr/local/include /usr/include
          NO_CMAKE_FIND_ROOT_PATH)
if(NOT QOR_HOST_PICOJSON_DIR)
  message(FATAL_ERROR "picojson.h not found: install picojson (Debian: picojson-dev)")
endif()
file(COPY ${QOR_HOST_PICOJSON_DIR}/picojson.h DESTINATION ${CMAKE_BINARY_DIR}/picojson-include)
set(PICOJSON_INCLUDE_DIR ${CMAKE_BINARY_DIR}/picojson-include CACHE PATH "picojson.h" FORCE)

# Nothing that needs the machine's node or GoogleTest: the module is tested
# through its loader by the script tests of a native build.
foreach(part QOR_BUILD_TESTS QOR_BUILD_HOST QOR_BUILD_BENCH QOR_FUZZ)
  set(${part} OFF CACHE BOOL "" FORCE)
endforeach()
