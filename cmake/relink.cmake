# Relinking the program against a C library of the user's own, as the notices of a static
# archive tell (the LGPL's section 6): DIGIT_REPORT_RELINK_PREFIX names a prefix that the
# library is installed under, whose lib/ (libc.a, the crt*.o start files, and the shared
# library with its linker scripts, which the configure's own test links take) the link
# searches before anything else, with the toolchain's own flags kept as they are. The hardening
# probes' links see it too, so that they test the link as it will be.
set(DIGIT_REPORT_RELINK_PREFIX "" CACHE PATH
    "A prefix whose lib/ holds a C library to link the program against, before the toolchain's own")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DIGIT_REPORT_RELINK_PREFIX)
set(digit_report_relink_flags "")
if(DIGIT_REPORT_RELINK_PREFIX)
  set(digit_report_relink_flags "-B${DIGIT_REPORT_RELINK_PREFIX}/lib/ -L${DIGIT_REPORT_RELINK_PREFIX}/lib")
endif()
