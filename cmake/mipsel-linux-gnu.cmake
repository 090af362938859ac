# 32-bit little-endian MIPS Linux, Debian's mipsel: MIPS32 release 2 with a floating-point
# unit, tested on the 24Kf. (The 24Kc has none, and glibc's start-up traps there.)
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(deb_arch mipsel)
set(cross_qemu qemu-mipsel)
set(cross_cpu 24Kf)
set(elf_machine "MIPS R3000|ELF32|little")
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
