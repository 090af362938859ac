# Cross-builds for Linux on another machine with Debian's cross toolchain for it, and runs what
# it builds under qemu's user-mode emulator. Included by each machine's toolchain file, which
# sets CMAKE_SYSTEM_PROCESSOR (it names the release archive), cross_triple (the toolchain's
# prefix, and the folder of its sysroot), cross_qemu (the emulator) and elf_machine (the
# machine, word size and byte order that readelf reads from the program, separated by "|").
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${cross_triple}-gcc)
set(CMAKE_CXX_COMPILER ${cross_triple}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${cross_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# qemu finds the target's dynamic loader and shared libraries under the cross sysroot; the
# statically linked digit-report needs none of them, the unit tests do.
find_program(DIGIT_REPORT_QEMU ${cross_qemu} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${DIGIT_REPORT_QEMU}" -L /usr/${cross_triple})

# What the package test holds the archive's program to.
set(DIGIT_REPORT_ELF_MACHINE "${elf_machine}")
