# 32-bit ARM Linux: ARMv7 with hardware floating point, Debian's armhf.
set(CMAKE_SYSTEM_PROCESSOR armv7)
set(deb_arch armhf)
set(cross_qemu qemu-arm)
set(elf_machine "ARM|ELF32|little")
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
