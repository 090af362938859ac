# 32-bit ARM Linux: ARMv7 with hardware floating point, Debian's armhf.
# Tested on a Cortex-A9 without NEON, the nearest model to the baseline of Debian's armhf,
# ARMv7-A with VFPv3-D16 (qemu refuses vfp-d32=off).
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
