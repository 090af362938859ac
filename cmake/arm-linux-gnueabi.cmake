# 32-bit ARM Linux with software floating point, Debian's armel: ARMv5TE and later, so every
# 32-bit ARM Linux, the Raspberry Pi Zero and 1 (ARMv6) included. Tested on the ARM926EJ-S,
# an ARMv5TE.
set(CMAKE_SYSTEM_PROCESSOR armel)
set(deb_arch armel)
set(cross_qemu qemu-arm)
set(cross_cpu arm926)
set(elf_machine "ARM|ELF32|little")
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
