# 64-bit little-endian MIPS Linux with the n64 ABI, Debian's mips64el: MIPS64 release 2 with a
# floating-point unit, tested on qemu's generic MIPS64R2 model.
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
