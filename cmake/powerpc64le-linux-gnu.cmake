# 64-bit little-endian POWER Linux, Debian's ppc64el.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(deb_arch ppc64el)
set(cross_qemu qemu-ppc64le)
set(elf_machine "PowerPC64|ELF64|little")
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
