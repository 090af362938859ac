# 32-bit x86 Linux, Debian's i386.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(cross_triple i686-linux-gnu)
set(cross_qemu qemu-i386)
set(elf_machine "Intel 80386|ELF32|little")
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
