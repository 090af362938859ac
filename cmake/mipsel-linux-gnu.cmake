# 32-bit little-endian MIPS Linux, Debian's mipsel: MIPS32 release 2 with a floating-point
# unit, tested on the 24Kf. (The 24Kc has none, and glibc's start-up traps there.)
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
