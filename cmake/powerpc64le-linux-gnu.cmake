# 64-bit little-endian POWER Linux, Debian's ppc64el.
# Tested on the POWER8, the baseline of Debian's ppc64el.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(deb_arch ppc64el)
set(cross_qemu qemu-ppc64le)
set(cross_cpu power8)
set(elf_machine "PowerPC64|ELF64|little")
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
