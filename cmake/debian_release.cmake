# A platform's preset is built on the Debian release that its row of packaging/data/platforms.json
# names (its `debian`), whose compilers, sysroot packages and runtimes its artifact is made of.
# On another release it stops here, before any probe, in one line that names both releases and
# the command that builds it in a build environment of the row's release. This machine's release
# is its os-release VERSION_ID, read at every configure (a build folder may be configured here
# and in a build environment in turn), unless DIGIT_REPORT_HOST_RELEASE gives one; a machine
# whose os-release has no VERSION_ID (Debian testing or unstable) or that is not Debian runs no
# release that a row names, and is stopped the same way. DIGIT_REPORT_ANY_RELEASE=ON lets a
# developer build the preset anyway, with a warning; a release refuses a build made so.
option(DIGIT_REPORT_ANY_RELEASE
       "Configure a platform's preset on another Debian release than its row names, for development" OFF)
if(DIGIT_REPORT_PRESET)
  include("${CMAKE_CURRENT_LIST_DIR}/platform_row.cmake")
  digit_report_platform_row(release_row name "${DIGIT_REPORT_PRESET}" OPTIONAL)
  if(release_row)
    string(JSON row_release GET "${release_row}" debian)
    if(DEFINED DIGIT_REPORT_HOST_RELEASE)
      set(host_release "${DIGIT_REPORT_HOST_RELEASE}")
    else()
      cmake_host_system_information(RESULT host_id QUERY DISTRIB_ID)
      cmake_host_system_information(RESULT host_release QUERY DISTRIB_VERSION_ID)
      if(NOT host_id STREQUAL "debian" AND host_release)
        set(host_release "${host_id} ${host_release}")
      endif()
    endif()
    if(NOT host_release STREQUAL row_release)
      if(host_release MATCHES "^[0-9]+$")
        set(host_named "Debian ${host_release}")
      elseif(host_release)
        set(host_named "${host_release}")
      else()
        set(host_named "a system of no release number")
      endif()
      string(CONCAT wrong_release "the preset ${DIGIT_REPORT_PRESET} is built on Debian ${row_release}, and this "
             "machine runs ${host_named}: packaging/bin/build ${DIGIT_REPORT_PRESET} builds it in a Debian "
             "${row_release} build environment")
      # A message that begins with a blank is printed as it stands, on one line.
      if(NOT DIGIT_REPORT_ANY_RELEASE)
        message(FATAL_ERROR " ${wrong_release} (or -DDIGIT_REPORT_ANY_RELEASE=ON builds it here, for development)")
      endif()
      message(WARNING " ${wrong_release}; DIGIT_REPORT_ANY_RELEASE=ON builds it here, for development only: no "
                      "release takes what it makes")
    endif()
  endif()
endif()
