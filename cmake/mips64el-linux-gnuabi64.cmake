# 64-bit little-endian MIPS Linux with the n64 ABI, Debian's mips64el: MIPS64 release 2 with a
# floating-point unit, tested on qemu's generic MIPS64R2 model.
set(CMAKE_SYSTEM_PROCESSOR mips64el)
set(deb_arch mips64el)
set(cross_qemu qemu-mips64el)
set(cross_cpu MIPS64R2-generic)
set(elf_machine "MIPS R3000|ELF64|little")
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
