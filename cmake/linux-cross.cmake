# Cross-builds for Linux on another machine with Debian's cross compiler for it, and runs what
# it builds under qemu's user-mode emulator. Included by each machine's toolchain file, which
# sets:
#   CMAKE_SYSTEM_PROCESSOR  the machine, as the release archive names it
#   deb_arch                the Debian architecture, which names the compiler and the folders
#   cross_qemu              the emulator
#   cross_cpu               the processor model that qemu runs it on: the oldest that the
#                           Debian port promises to run on, where qemu has one
#   elf_machine             the machine, word size and byte order that readelf reads from the
#                           program, separated by "|"
#   cross_sysroot           OFF where Debian 12 has no port of the architecture, so that the
#                           cross compiler's own copies of the libraries are all there is
set(CMAKE_SYSTEM_NAME Linux)

# i386's compiler is i686-linux-gnu, and its folders i386-linux-gnu: each name from its source.
foreach(name IN ITEMS GNU_TYPE MULTIARCH)
  execute_process(COMMAND dpkg-architecture -a${deb_arch} -qDEB_HOST_${name}
                  OUTPUT_VARIABLE cross_${name} OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
set(cross_triple ${cross_GNU_TYPE})
find_program(DIGIT_REPORT_QEMU ${cross_qemu} REQUIRED)
set(qemu "${DIGIT_REPORT_QEMU}")
if(cross_cpu)
  list(APPEND qemu -cpu ${cross_cpu})
endif()

if(NOT DEFINED cross_sysroot OR cross_sysroot)
  # The C library, the C++ runtime and the kernel headers of the architecture, at the versions
  # that packaging/sysroot.lock.json names, unpacked into the build tree from exactly the locked
  # .debs, each checked by its SHA-256, in place of the older copies that the cross compiler
  # carries (packaging/sysroot.py). Each configure holds the tree to the lock, which costs no
  # network while they agree; DIGIT_REPORT_DEBS names a folder of the locked .debs to take
  # instead of the archive's, such as a release's sysroots archive unpacked.
  if(NOT DIGIT_REPORT_SYSROOT)
    set(DIGIT_REPORT_SYSROOT "${CMAKE_BINARY_DIR}/sysroot")
  endif()
  set(DIGIT_REPORT_DEBS "$ENV{DIGIT_REPORT_DEBS}" CACHE PATH
      "A folder of the .debs that packaging/sysroot.lock.json names (by default, the environment's DIGIT_REPORT_DEBS)")
  list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DIGIT_REPORT_SYSROOT)
  get_property(in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
  if(NOT in_try_compile)
    # The release tools run under the interpreter that the presets name, Debian's own.
    if(NOT Python3_EXECUTABLE)
      set(Python3_EXECUTABLE /usr/bin/python3)
    endif()
    set(debs_option "")
    if(DIGIT_REPORT_DEBS)
      set(debs_option --debs "${DIGIT_REPORT_DEBS}")
    endif()
    execute_process(COMMAND "${Python3_EXECUTABLE}" "${CMAKE_CURRENT_LIST_DIR}/../packaging/sysroot.py"
                            ${deb_arch} "${DIGIT_REPORT_SYSROOT}" ${debs_option}
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
  set(tree "${DIGIT_REPORT_SYSROOT}/tree")
  # Only the tree's headers: without -nostdinc the cross compiler's own copies come after
  # them, and an #include_next reaches those.
  set(c_includes
      -isystem "${tree}/usr/lib/gcc/${cross_triple}/12/include"
      -isystem "${tree}/usr/include/${cross_MULTIARCH}" -isystem "${tree}/usr/include")
  set(CMAKE_C_COMPILER ${cross_triple}-gcc -nostdinc ${c_includes})
  set(CMAKE_CXX_COMPILER ${cross_triple}-g++ -nostdinc
      -isystem "${tree}/usr/include/c++/12" -isystem "${tree}/usr/include/${cross_MULTIARCH}/c++/12"
      -isystem "${tree}/usr/include/c++/12/backward" ${c_includes})
  # The tree's start files and libraries before the compiler's own, for the link alone: -B on
  # a compile reorders the header folders. --sysroot lets the linker find the files that the
  # tree's linker scripts name by absolute path.
  # A relink's prefix comes before all of them (relink.cmake).
  include("${CMAKE_CURRENT_LIST_DIR}/relink.cmake")
  string(JOIN " " CMAKE_EXE_LINKER_FLAGS_INIT ${digit_report_relink_flags} "--sysroot=${tree}"
         "-B${tree}/usr/lib/${cross_MULTIARCH}/" "-B${tree}/usr/lib/gcc/${cross_triple}/12/"
         "-L${tree}/lib/${cross_MULTIARCH}")
  set(CMAKE_FIND_ROOT_PATH "${tree}")
  # qemu finds the target's dynamic loader and shared libraries, which the unit tests need,
  # in the tree; the statically linked digit-report needs none of them.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${qemu} -L "${tree}")
else()
  set(CMAKE_C_COMPILER ${cross_triple}-gcc)
  set(CMAKE_CXX_COMPILER ${cross_triple}-g++)
  set(CMAKE_FIND_ROOT_PATH /usr/${cross_triple})
  set(CMAKE_CROSSCOMPILING_EMULATOR ${qemu} -L /usr/${cross_triple})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# What the package test holds the archive's program to.
set(DIGIT_REPORT_ELF_MACHINE "${elf_machine}")
