# 64-bit ARM, Debian's aarch64-linux-gnu cross toolchain.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QOR_CROSS_TRIPLET aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
