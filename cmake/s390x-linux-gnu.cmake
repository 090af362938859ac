# IBM Z Linux, 64-bit and big-endian.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(deb_arch s390x)
set(cross_qemu qemu-s390x)
set(elf_machine "IBM S/390|ELF64|big")
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
