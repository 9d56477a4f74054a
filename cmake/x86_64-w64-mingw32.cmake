# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix thread model). Programs
# built here run under Wine: ctest starts each test program through the emulator below.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VUROVI_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VUROVI_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VUROVI_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${VUROVI_MINGW}-windres)
set(CMAKE_OBJDUMP ${VUROVI_MINGW}-objdump CACHE FILEPATH "objdump of the cross toolchain")

set(CMAKE_FIND_ROOT_PATH /usr/${VUROVI_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Wine in the project's own prefix (build/wine), made and checked on first use.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
