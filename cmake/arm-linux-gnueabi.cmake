# 32-bit ARM Linux with software floating point, Debian's armel: ARMv5TE and later, so every
# 32-bit ARM Linux, the Raspberry Pi Zero and 1 (ARMv6) included. Tested on the ARM926EJ-S,
# an ARMv5TE.
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
