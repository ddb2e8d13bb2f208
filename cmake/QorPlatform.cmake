# The platform's libraries the product links, as one interface target,
# qor_platform, whichever way they are provided.
#
# The pkg-config module of each platform piece. This is the one place these
# names are chosen; the stand-ins install their .pc files under the same names
# and README.md lists them.
set(QOR_PC_LOG platform-log)                  # dlog.h: the system log
set(QOR_PC_SYSTEM_INFO platform-system-info)  # system_info.h: device keys
set(QOR_PC_COMMON platform-common)            # common/*.h, xwalk/, privileges, task queue
set(QOR_PC_QOR_API qor-api)                   # qor_api.h: the TV-service client library
set(QOR_PC_MODULES ${QOR_PC_LOG} ${QOR_PC_SYSTEM_INFO} ${QOR_PC_COMMON} ${QOR_PC_QOR_API})

add_library(qor_platform INTERFACE)
if(QOR_PLATFORM STREQUAL "sim")
  add_subdirectory(${CMAKE_SOURCE_DIR}/platform)
  target_link_libraries(qor_platform INTERFACE platform-common platform-sim qor-api)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(QOR_SYSTEM_PLATFORM REQUIRED IMPORTED_TARGET ${QOR_PC_MODULES})
  target_link_libraries(qor_platform INTERFACE PkgConfig::QOR_SYSTEM_PLATFORM)
endif()
