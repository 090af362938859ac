# Cross-builds for Linux on another machine with Debian's cross compiler for it, and runs what
# it builds under qemu's user-mode emulator. Included by each machine's toolchain file, which
# sets:
#   CMAKE_SYSTEM_PROCESSOR  the machine, as the release archive names it
#   deb_arch                the Debian architecture, which names the compiler and the folders
#   cross_qemu              the emulator
#   cross_cpu               the processor model that qemu runs it on: the oldest that the
#                           Debian port promises to run on, where qemu has one
#   elf_machine             the machine, word size and byte order that readelf reads from the
#                           program, separated by "|"
#   cross_sysroot           OFF where Debian 12 has no port of the architecture, so that the
#                           cross compiler's own copies of the libraries are all there is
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
