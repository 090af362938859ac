# 64-bit ARM Linux.
# Tested on the Cortex-A53, an ARMv8.0-A, the baseline of Debian's arm64.
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
