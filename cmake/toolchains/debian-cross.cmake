# Shared part of the cross toolchain files: Debian's cross compilers
# (g++-<triplet>) and multiarch libraries (<package>:<arch> installs into
# /usr/lib/<triplet>). Tests run through qemu-user; see tools/qemu-run.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${QOR_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QOR_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${QOR_CROSS_TRIPLET})

# Libraries and packages of the target only; headers without an architecture
# (picojson) are shared with this machine; programs are this machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${QOR_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${QOR_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig")

get_filename_component(qor_cross_source_dir ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${qor_cross_source_dir}/tools/qemu-run ${QOR_CROSS_TRIPLET})
