# 32-bit x86 Linux, Debian's i386.
# Tested on the Pentium II, an i686 without SSE, the baseline of Debian's i386.
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
