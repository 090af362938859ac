# 32-bit x86 Linux, Debian's i386.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(deb_arch i386)
set(cross_qemu qemu-i386)
set(elf_machine "Intel 80386|ELF32|little")
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
