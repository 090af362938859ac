# 64-bit ARM Linux.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(cross_triple aarch64-linux-gnu)
set(cross_qemu qemu-aarch64)
set(elf_machine "AArch64|ELF64|little")
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
