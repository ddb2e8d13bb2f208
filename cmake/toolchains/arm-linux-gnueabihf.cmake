# 32-bit ARM (hard-float), Debian's arm-linux-gnueabihf cross toolchain.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(QOR_CROSS_TRIPLET arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
