# 64-bit RISC-V Linux.
# Tested on the SiFive U54, an RV64GC.
# Debian 12 has no riscv64 port: the cross compiler's own libraries are all there is.
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
