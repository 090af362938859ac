# 64-bit RISC-V Linux.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(cross_triple riscv64-linux-gnu)
set(cross_qemu qemu-riscv64)
set(elf_machine "RISC-V|ELF64|little")
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
