# 32-bit ARM Linux: ARMv7 with hardware floating point, Debian's armhf.
# Tested on a Cortex-A9 without NEON, the nearest model to the baseline of Debian's armhf,
# ARMv7-A with VFPv3-D16 (qemu refuses vfp-d32=off).
set(CMAKE_SYSTEM_PROCESSOR armv7)
set(deb_arch armhf)
set(cross_qemu qemu-arm)
set(cross_cpu cortex-a9,neon=off)
set(elf_machine "ARM|ELF32|little")
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
