# Cross-builds for 64-bit Windows with Debian's mingw-w64 toolchain (the POSIX thread model),
# and runs what it builds under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A Windows machine has none of the toolchain's own DLLs (libstdc++, libgcc, winpthread), so
# every program is linked statically and needs only what Windows itself ships.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Programs run under wine, through a script that keeps wine's own diagnostics and services
# off the program's standard error, in a wine prefix of the build folder's own, so that
# nothing is written to ~/.wine.
set(CMAKE_CROSSCOMPILING_EMULATOR env "WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix"
    "${CMAKE_CURRENT_LIST_DIR}/wine-console")
