# Read by CPack for each generator: the Debian package holds the program with Debian's own
# documents, an archive the program with its manual page, README.md and LICENSE.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_DIGIT_REPORT_DEB_PROJECTS}")
else()
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_DIGIT_REPORT_ARCHIVE_PROJECTS}")
endif()
