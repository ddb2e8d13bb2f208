# The Node host's addon, qor_host.node, built against the Node-API headers of
# the machine's nodejs package. It links nothing of the product: it loads
# libkelmiro_qor.so at run time as the web runtime does, and finds the
# simulator's controls by name in the process.
find_path(NODE_API_INCLUDE_DIR node_api.h PATHS /usr/include/node /usr/local/include/node
          NO_DEFAULT_PATH)
if(NOT NODE_API_INCLUDE_DIR)
  message(WARNING "node_api.h not found (install the nodejs development headers); "
                  "the Node host is not built")
  return()
endif()

add_library(qor_host MODULE ${QOR_HOST_SOURCES})
set_target_properties(qor_host PROPERTIES
  PREFIX ""
  SUFFIX ".node"
  LIBRARY_OUTPUT_DIRECTORY ${QOR_LIB_DIR}
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(qor_host SYSTEM PRIVATE ${NODE_API_INCLUDE_DIR})
# Declarations only (the ABI structs and the control functions' types).
target_include_directories(qor_host PRIVATE
  ${CMAKE_SOURCE_DIR}/platform
  ${CMAKE_SOURCE_DIR}/platform/qor-api/include
  ${CMAKE_SOURCE_DIR}/platform/sim/include
  # The privilege text only; nothing of the product is linked.
  ${CMAKE_SOURCE_DIR}/src)
target_compile_options(qor_host PRIVATE ${QOR_WARNINGS})
target_link_libraries(qor_host PRIVATE web-runtime dl pthread)
# The Node-API symbols are left undefined; the node binary that loads the
# addon provides them.
