# 64-bit RISC-V Linux.
# Tested on the SiFive U54, an RV64GC.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(deb_arch riscv64)
# Debian 12 has no riscv64 port: the cross compiler's own libraries are all there is.
set(cross_sysroot OFF)
set(cross_qemu qemu-riscv64)
set(cross_cpu sifive-u54)
set(elf_machine "RISC-V|ELF64|little")
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
