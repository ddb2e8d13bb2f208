# The Node host's addon, qor_host.node, built against the Node-API headers of
# the node that will load it. It links nothing of the product: it loads
# libkelmiro_qor.so at run time as the web runtime does, and finds the
# simulator's controls by name in the process.
#
# The headers are looked up beside that node (its prefix's include/node), then
# in the distribution's place. Debian's nodejs keeps them in libnode-dev.
find_program(NODE_EXECUTABLE node)
if(NOT NODE_EXECUTABLE)
  message(FATAL_ERROR "QOR_BUILD_HOST: no node executable found (install Node.js, or "
                      "configure with -DQOR_BUILD_HOST=OFF)")
endif()
get_filename_component(node_prefix ${NODE_EXECUTABLE} REALPATH)
get_filename_component(node_prefix ${node_prefix} DIRECTORY)
get_filename_component(node_prefix ${node_prefix} DIRECTORY)
find_path(NODE_API_INCLUDE_DIR node_api.h
          PATHS ${node_prefix}/include/node /usr/include/node /usr/local/include/node
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT NODE_API_INCLUDE_DIR)
  message(FATAL_ERROR "QOR_BUILD_HOST: node_api.h not found for ${NODE_EXECUTABLE} (Debian: "
                      "install libnode-dev; or configure with -DQOR_BUILD_HOST=OFF)")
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

# Installed inside the host's folder, where index.js looks first.
install(TARGETS qor_host LIBRARY DESTINATION ${QOR_INSTALL_DEVDIR}/host COMPONENT devtools)
