# 64-bit little-endian POWER Linux, Debian's ppc64el.
# Tested on the POWER8, the baseline of Debian's ppc64el.
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
