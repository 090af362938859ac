# IBM Z Linux, 64-bit and big-endian. Debian's s390x asks for a z196, but qemu does not hold
# a program to its s390x models (z196 code runs under -cpu z900, and the models from z990 up
# are refused), so no model would prove that baseline: the tests keep qemu's default.
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
