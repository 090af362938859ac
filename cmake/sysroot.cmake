# The sysroot that a Linux build compiles and links against, and the compiler and link flags
# that keep it to that tree alone. Included by linux-cross.cmake for a cross build, and by the
# top CMakeLists.txt for the native x86-64 archive (DIGIT_REPORT_NATIVE_SYSROOT), with:
#   deb_arch         the Debian architecture
#   cross_triple     the compiler's triple, which names it and its folders
#   cross_MULTIARCH  the architecture's multiarch folder name
# The C library, the C++ runtime and the kernel headers of the architecture, at the versions
# that packaging/data/sysroot.lock.json names, unpacked into the build tree from exactly the locked
# .debs, each checked by its SHA-256, in place of the older copies that the cross compiler
# carries (packaging/bin/sysroot.py). Each configure holds the tree to the lock, which costs no
# network while they agree; DIGIT_REPORT_DEBS names a folder of the locked .debs to take
# instead of the archive's, such as a release's sysroots archive unpacked.
if(NOT DIGIT_REPORT_SYSROOT)
  set(DIGIT_REPORT_SYSROOT "${CMAKE_BINARY_DIR}/sysroot")
endif()
set(DIGIT_REPORT_DEBS "$ENV{DIGIT_REPORT_DEBS}" CACHE PATH
    "A folder of the .debs that packaging/data/sysroot.lock.json names (by default, the environment's DIGIT_REPORT_DEBS)")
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
  execute_process(COMMAND "${Python3_EXECUTABLE}" "${CMAKE_CURRENT_LIST_DIR}/../packaging/bin/sysroot.py"
                          ${deb_arch} "${DIGIT_REPORT_SYSROOT}" ${debs_option}
                  COMMAND_ERROR_IS_FATAL ANY)
endif()
set(tree "${DIGIT_REPORT_SYSROOT}/tree")
# The GCC whose runtime the sysroot holds, whose folder the tree names by its major version: the
# release's own GCC, which the lock's packages are of.
file(GLOB gcc_folders LIST_DIRECTORIES true RELATIVE "${tree}/usr/lib/gcc/${cross_triple}"
     "${tree}/usr/lib/gcc/${cross_triple}/*")
list(LENGTH gcc_folders gcc_count)
if(NOT gcc_count EQUAL 1)
  message(FATAL_ERROR "the sysroot ${tree} holds ${gcc_count} GCC runtimes for ${cross_triple} "
                      "(${gcc_folders}), and one is wanted: remove it and configure again")
endif()
set(gcc_major "${gcc_folders}")
# Only the tree's headers: without -nostdinc the cross compiler's own copies come after
# them, and an #include_next reaches those.
set(c_includes
    -isystem "${tree}/usr/lib/gcc/${cross_triple}/${gcc_major}/include"
    -isystem "${tree}/usr/include/${cross_MULTIARCH}" -isystem "${tree}/usr/include")
set(CMAKE_C_COMPILER ${cross_triple}-gcc -nostdinc ${c_includes})
set(CMAKE_CXX_COMPILER ${cross_triple}-g++ -nostdinc
    -isystem "${tree}/usr/include/c++/${gcc_major}" -isystem "${tree}/usr/include/${cross_MULTIARCH}/c++/${gcc_major}"
    -isystem "${tree}/usr/include/c++/${gcc_major}/backward" ${c_includes})
# The tree's start files and libraries before the compiler's own, for the link alone: -B on
# a compile reorders the header folders. --sysroot lets the linker find the files that the
# tree's linker scripts name by absolute path.
# A relink's prefix comes before all of them (relink.cmake).
include("${CMAKE_CURRENT_LIST_DIR}/relink.cmake")
string(JOIN " " CMAKE_EXE_LINKER_FLAGS_INIT "--sysroot=${tree}"
       "-B${tree}/usr/lib/${cross_MULTIARCH}/" "-B${tree}/usr/lib/gcc/${cross_triple}/${gcc_major}/"
       "-L${tree}/lib/${cross_MULTIARCH}")
