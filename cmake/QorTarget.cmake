# Compiler flags that depend on the build's purpose and its target.

# Our own code is warning-free on the compilers we test; a vendor compiler may
# warn about things ours do not, so turning warnings into errors is the
# presets' choice (QOR_WERROR), not the packager's burden.
set(QOR_WARNINGS -Wall -Wextra)
if(QOR_WERROR)
  list(APPEND QOR_WARNINGS -Werror)
endif()

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
  # GCC notes that the ABI of some standard-library templates changed in
  # GCC 7 on 32-bit ARM; nothing of ours crosses that boundary.
  add_compile_options(-Wno-psabi)
endif()

set(QOR_SANITIZE "" CACHE STRING "Sanitizer build: '', 'address' (ASan+UBSan+LSan) or 'thread'")
if(QOR_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(QOR_SANITIZE STREQUAL "thread")
  if(NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
    message(FATAL_ERROR "ThreadSanitizer needs a 64-bit target")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT QOR_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QOR_SANITIZE must be '', 'address' or 'thread'")
endif()
if(QOR_SANITIZE AND CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
  # UBSan's function checks misread Thumb-2 addresses (the low bit marks the
  # instruction set), so sanitizer builds use the ARM instruction set.
  add_compile_options(-marm)
endif()

# Binaries carry no path of the machine that built them (assertion messages,
# debug information): the tests folder is copied to devices, and packages
# should not depend on where they were built.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=
                    -ffile-prefix-map=${CMAKE_BINARY_DIR}/=)
