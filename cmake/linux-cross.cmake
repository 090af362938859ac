# The toolchain file of every Linux machine but the build's own: cross-builds for it with
# Debian's cross compiler, and runs what it builds under qemu's user-mode emulator. The preset
# (cmake/presets/linux.json) names the machine by its GNU triple, DIGIT_REPORT_TRIPLE, whose
# row of packaging/data/platforms.json gives the machine's facts:
#   processor    CMAKE_SYSTEM_PROCESSOR, the machine, as the release archive names it
#   debian_arch  deb_arch, the Debian architecture, which names the compiler and the folders
#   emulator     cross_qemu, the emulator
#   cpu          cross_cpu, the processor model that qemu runs it on: the oldest that the
#                Debian port promises to run on, where qemu has one
#   elf_machine  the machine, word size and byte order that readelf reads from the program,
#                separated by "|"
#   sysroot      false where the platform's Debian release has no port of the architecture, so that the cross
#                compiler's own copies of the libraries are all there is
if(NOT DIGIT_REPORT_TRIPLE)
  message(FATAL_ERROR "cmake/linux-cross.cmake cross-builds for the Linux machine whose GNU triple "
                      "DIGIT_REPORT_TRIPLE names, and none is given: configure with the machine's preset "
                      "(cmake --preset linux-aarch64)")
endif()
# try_compile's projects read this file again, and take the triple with them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DIGIT_REPORT_TRIPLE)
include("${CMAKE_CURRENT_LIST_DIR}/platform_row.cmake")
digit_report_platform_row(cross_row triple "${DIGIT_REPORT_TRIPLE}")
string(JSON CMAKE_SYSTEM_PROCESSOR GET "${cross_row}" processor)
string(JSON deb_arch GET "${cross_row}" debian_arch)
string(JSON cross_qemu GET "${cross_row}" emulator)
string(JSON cross_cpu GET "${cross_row}" cpu)
string(JSON elf_machine GET "${cross_row}" elf_machine)
string(JSON cross_sysroot GET "${cross_row}" sysroot)

set(CMAKE_SYSTEM_NAME Linux)

include("${CMAKE_CURRENT_LIST_DIR}/debian-arch.cmake")
find_program(DIGIT_REPORT_QEMU ${cross_qemu} REQUIRED)
set(qemu "${DIGIT_REPORT_QEMU}")
if(cross_cpu)
  list(APPEND qemu -cpu ${cross_cpu})
endif()

if(NOT DEFINED cross_sysroot OR cross_sysroot)
  include("${CMAKE_CURRENT_LIST_DIR}/sysroot.cmake")
  set(CMAKE_FIND_ROOT_PATH "${tree}")
  # qemu finds the target's dynamic loader and shared libraries, which the unit tests need,
  # in the tree; the statically linked digit-report needs none of them.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${qemu} -L "${tree}")
else()
  set(CMAKE_C_COMPILER ${cross_triple}-gcc)
  set(CMAKE_CXX_COMPILER ${cross_triple}-g++)
  set(CMAKE_FIND_ROOT_PATH /usr/${cross_triple})
  set(CMAKE_CROSSCOMPILING_EMULATOR ${qemu} -L /usr/${cross_triple})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# What the package test holds the archive's program to.
set(DIGIT_REPORT_ELF_MACHINE "${elf_machine}")
