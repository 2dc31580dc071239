# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 GCC.
#
# The posix thread model is required: GCC 12's win32 model has no std::mutex or std::thread,
# which JUCE uses throughout.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(HALVORN_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER   ${HALVORN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HALVORN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${HALVORN_MINGW_TRIPLE}-windres)

# The "-posix" suffix hides the tool prefix from CMake's guess, so name the binutils directly.
find_program(CMAKE_AR      ${HALVORN_MINGW_TRIPLE}-ar REQUIRED)
find_program(CMAKE_RANLIB  ${HALVORN_MINGW_TRIPLE}-ranlib REQUIRED)
find_program(CMAKE_STRIP   ${HALVORN_MINGW_TRIPLE}-strip REQUIRED)
find_program(CMAKE_OBJDUMP ${HALVORN_MINGW_TRIPLE}-objdump REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${HALVORN_MINGW_TRIPLE})

# Host programs (juceaide, the compilers) come from the build machine; headers, libraries and
# packages only from the Windows root. Packages outside it, such as JUCE's CMake files, must be
# named with <Package>_DIR.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
