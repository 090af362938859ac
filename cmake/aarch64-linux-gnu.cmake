# 64-bit ARM Linux.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(deb_arch arm64)
set(cross_qemu qemu-aarch64)
set(elf_machine "AArch64|ELF64|little")
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
