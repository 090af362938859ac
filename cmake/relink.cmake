# Relinking the program against a C library of the user's own, as the notices of a static
# archive tell (the LGPL's section 6): DIGIT_REPORT_RELINK_PREFIX names a prefix that the
# library is installed under, whose lib/ (libc.a and the crt*.o start files) the link searches
# before anything else, with the toolchain's own flags kept as they are.
#
# Included before project(), by the toolchain's sysroot or by the top CMakeLists.txt;
# digit_report_relink() then checks the prefix and puts it first in CMAKE_EXE_LINKER_FLAGS as
# a variable of this configure, never in the cache. So the prefix takes effect on every
# configure of a folder, set on one that already has a cache, changed or removed, and the
# hardening probes' links see it too (try_compile passes them CMAKE_EXE_LINKER_FLAGS), so that
# they test the link as it will be.
set(DIGIT_REPORT_RELINK_PREFIX "" CACHE PATH
    "A prefix whose lib/ holds a C library to link the program against, before the toolchain's own")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DIGIT_REPORT_RELINK_PREFIX)
set(digit_report_relink_flags "")
if(DIGIT_REPORT_RELINK_PREFIX)
  get_filename_component(relink_lib "${DIGIT_REPORT_RELINK_PREFIX}/lib" ABSOLUTE)
  set(digit_report_relink_flags "-B${relink_lib}/ -L${relink_lib}")
endif()

# Checks the prefix and puts its -B and -L before every other link flag of this configure:
# called right after project(), before the first probe links.
macro(digit_report_relink)
  if(digit_report_relink_flags)
    # Without these the link would fall back to the toolchain's own files, silently.
    foreach(file IN ITEMS libc.a crt1.o crti.o crtn.o)
      if(NOT EXISTS "${relink_lib}/${file}")
        message(FATAL_ERROR "DIGIT_REPORT_RELINK_PREFIX: ${relink_lib}/${file} does not exist: "
                            "the prefix must hold the C library's libc.a and crt*.o start files in lib/")
      endif()
    endforeach()
    message(STATUS "digit-report: relinked against the C library in ${relink_lib}; no release archive is made")
    string(STRIP "${digit_report_relink_flags} ${CMAKE_EXE_LINKER_FLAGS}" CMAKE_EXE_LINKER_FLAGS)
  endif()
endmacro()
