# 64-bit ARM Linux.
# Tested on the Cortex-A53, an ARMv8.0-A, the baseline of Debian's arm64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(deb_arch arm64)
set(cross_qemu qemu-aarch64)
set(cross_cpu cortex-a53)
set(elf_machine "AArch64|ELF64|little")
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
