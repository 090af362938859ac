# 32-bit x86 Linux, Debian's i386.
# Tested on the Pentium II, an i686 without SSE, the baseline of Debian's i386.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(deb_arch i386)
set(cross_qemu qemu-i386)
set(cross_cpu pentium2)
set(elf_machine "Intel 80386|ELF32|little")
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
