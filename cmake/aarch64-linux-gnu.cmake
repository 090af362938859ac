# Cross-builds for 64-bit ARM Linux with Debian's aarch64 toolchain, and runs what it builds
# under qemu's user-mode emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# qemu finds the target's dynamic loader and shared libraries under the cross sysroot; the
# statically linked digit-report needs none of them, the unit tests do.
find_program(DIGIT_REPORT_QEMU qemu-aarch64)
set(CMAKE_CROSSCOMPILING_EMULATOR "${DIGIT_REPORT_QEMU}" -L /usr/aarch64-linux-gnu)
