# Read by CPack for each generator: the Debian package holds the program with Debian's own
# documents, an archive the program with its manual page and the documents of a release, and
# the source archive the files that git tracks, which CPACK_INSTALL_SCRIPTS copies.
if(CPACK_PACKAGE_FILE_NAME STREQUAL CPACK_SOURCE_PACKAGE_FILE_NAME)
  set(CPACK_INSTALLED_DIRECTORIES "")
  set(CPACK_INSTALL_SCRIPTS "${CPACK_DIGIT_REPORT_SOURCE_DIR}/cmake/source_files.cmake")
elseif(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_DIGIT_REPORT_DEB_PROJECTS}")
else()
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_DIGIT_REPORT_ARCHIVE_PROJECTS}")
endif()
