# Release packages, written by CPack: a Debian package, an archive for each platform, and the
# source archive.
#
# What a package holds is chosen by install component:
#   program   the executable
#   manual    the manual page as it is (plain installs, and the archives)
#   archive   README.md (the archive's own), LICENSE, CHANGELOG.md and
#             THIRD-PARTY-NOTICES.txt at the top of an archive
#   deb       the compressed manual page, and the copyright and changelog that Debian asks for
# The last two are left out of a plain `cmake --install`.

set(CPACK_PACKAGE_NAME digit-report)
set(CPACK_PACKAGE_VENDOR "The digit-report authors")
set(CPACK_PACKAGE_CONTACT "The digit-report authors <maintainers@digit-report.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "write the decimal digits of a number, one numbered line each, and their sum")
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/staged_modes.cmake")
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/packed.cmake")
# Where the program lies in what a package holds, which cmake/packed.cmake records with its
# digests: as it is installed (CMakeLists.txt).
cmake_path(APPEND program_destination "digit-report${CMAKE_EXECUTABLE_SUFFIX}" OUTPUT_VARIABLE CPACK_DIGIT_REPORT_PROGRAM)
cmake_path(NORMAL_PATH CPACK_DIGIT_REPORT_PROGRAM)
set(CPACK_PACKAGE_CHECKSUM SHA256)
# X.Y.Z for a release, X.Y.Z+dev for a tree that is not one (cmake/version.cmake).
set(CPACK_PACKAGE_VERSION "${DIGIT_REPORT_VERSION}")

# Archives: digit-report-<version>-<system>-<processor>, one top folder of the same name; a
# Linux platform's is named after its row of packaging/data/platforms.json (linux-PROCESSOR), so
# that the file is the one that README's table names. A WebAssembly module is named after its
# target, wasm32-wasi, as its toolchains name it.
string(TOLOWER "${CMAKE_SYSTEM_NAME}" system_name)
set(archive_name "${CPACK_PACKAGE_NAME}-${DIGIT_REPORT_VERSION}-${system_name}-${CMAKE_SYSTEM_PROCESSOR}")
if(system_name STREQUAL "linux" AND DIGIT_REPORT_PRESET)
  include(cmake/platform_row.cmake)
  digit_report_platform_row(preset_row name "${DIGIT_REPORT_PRESET}" OPTIONAL)
  if(preset_row)
    string(JSON preset_kind GET "${preset_row}" kind)
    if(preset_kind STREQUAL "linux")
      set(archive_name "${CPACK_PACKAGE_NAME}-${DIGIT_REPORT_VERSION}-${DIGIT_REPORT_PRESET}")
    endif()
  endif()
endif()
if(WASI)
  set(archive_name "${CPACK_PACKAGE_NAME}-${DIGIT_REPORT_VERSION}-${CMAKE_SYSTEM_PROCESSOR}-wasi")
endif()
option(DIGIT_REPORT_WEB "Write the web archive, a static site that runs the WebAssembly module" OFF)
if(DIGIT_REPORT_WEB)
  set(archive_name "${CPACK_PACKAGE_NAME}-${DIGIT_REPORT_VERSION}-web")
  include(cmake/web.cmake)
endif()
set(CPACK_PACKAGE_FILE_NAME "${archive_name}")
set(DIGIT_REPORT_PACKAGE "" CACHE STRING
    "The release package that this build writes, and tests: DEB, TGZ, ZIP or SOURCE; empty for none")
if(DIGIT_REPORT_PACKAGE AND NOT DIGIT_REPORT_PACKAGE STREQUAL "SOURCE")
  set(CPACK_GENERATOR "${DIGIT_REPORT_PACKAGE}")
elseif(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ)
endif()

# The Debian package: its name, version and architecture make the file name.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "digit-report asks for a whole number and writes each of its decimal digits
on a numbered line of its own, most significant first, then the sum of the
digits. Each digit carries the sign of the number. It then reads one more
value, which holds a console window open until it is typed, and ends.")

# The source archive: digit-report-<version>, one top folder of the same name, holding the
# files that git tracks (see source_files.cmake).
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${DIGIT_REPORT_VERSION}")
set(CPACK_DIGIT_REPORT_SOURCE_DIR "${PROJECT_SOURCE_DIR}")

# An archive's README is for the person who has just unpacked it, and tells how to run the
# program on its family of platforms; it is written from packaging/data/archive-README.md.
if(WIN32)
  set(archive_family windows)
elseif(DIGIT_REPORT_WEB)
  set(archive_family web)
elseif(WASI)
  set(archive_family wasm)
else()
  set(archive_family linux)
endif()
include("${CMAKE_CURRENT_LIST_DIR}/python.cmake")

# The record of a release build, beside its artifact (packaging/bin/build_record.py): the version,
# the preset, the compiler as configure found it, and the lock's entries that the artifact is
# made from. The release, the SBOMs and the provenance read it, and the artifact's name from
# what CPack wrote (cmake/packed.cmake).
if(DIGIT_REPORT_PACKAGE)
  set(record_family "${archive_family}")
  set(record_shared "")
  if(DIGIT_REPORT_PACKAGE STREQUAL "SOURCE")
    set(record_family "")
  elseif(DIGIT_REPORT_PACKAGE STREQUAL "DEB")
    # The architecture of the shared libraries that the Debian package depends on.
    execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE record_shared
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    set(record_family "")
  endif()
  execute_process(
    COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/packaging/bin/build_record.py" write
            "${PROJECT_BINARY_DIR}" "${DIGIT_REPORT_PRESET}" "${DIGIT_REPORT_VERSION}" "${DIGIT_REPORT_PACKAGE}"
            "${CMAKE_CXX_COMPILER}" "${CMAKE_CXX_COMPILER_VERSION}" "${record_family}"
            "${DIGIT_REPORT_SYSROOT}" "${record_shared}" "${CMAKE_COMMAND}" "${CMAKE_MAKE_PROGRAM}"
    COMMAND_ERROR_IS_FATAL ANY)
  # The runtimes that the Windows program and the WebAssembly module carry are the lock's in a
  # release (packaging/bin/release refuses others); a build here says so where they are not.
  if(record_family MATCHES "^(windows|wasm|web)$")
    execute_process(COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/packaging/bin/sysroot.py" installed --warn
                            ${record_family})
  endif()
endif()
set(archive_readme "${PROJECT_BINARY_DIR}/archive/README.md")
add_custom_command(
  OUTPUT "${archive_readme}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${PROJECT_BINARY_DIR}/archive"
  COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/packaging/bin/archive_readme.py"
          ${archive_family} ${DIGIT_REPORT_VERSION} ${archive_name} "${archive_readme}" ${DIGIT_REPORT_PRESET}
  DEPENDS packaging/data/archive-README.md packaging/bin/archive_readme.py packaging/data/platforms.json
          packaging/data/sysroot.lock.json
  VERBATIM)
add_custom_target(archive_readme ALL DEPENDS "${archive_readme}")
install(FILES "${archive_readme}" LICENSE CHANGELOG.md DESTINATION . COMPONENT archive EXCLUDE_FROM_ALL)
# The third-party facts of a release build's program: once it has linked, each file of the
# toolchain that its link map names, with the Debian package it came from, its version, source
# and licence (packaging/bin/notices.py facts). The notices of the archive and the SBOM of each
# artifact are made from them.
set(DIGIT_REPORT_PRESET "" CACHE STRING "The configure preset of this build, named in the notices")
set(DIGIT_REPORT_FACTS "${PROJECT_BINARY_DIR}/third-party.json")
# A program relinked against a C library of the user's own (cmake/relink.cmake) is the user's:
# its link takes files that no package holds, and it makes no release archive.
if(DIGIT_REPORT_PACKAGE AND NOT DIGIT_REPORT_PACKAGE STREQUAL "SOURCE" AND NOT DIGIT_REPORT_RELINK_PREFIX)
  # The web archive also carries the JavaScript packages of its page.
  set(web_facts "")
  if(DIGIT_REPORT_WEB)
    set(web_facts --npm-lock "${PROJECT_SOURCE_DIR}/web/package-lock.json" --npm-root "${DIGIT_REPORT_WEB_NPM}")
  endif()
  add_custom_command(
    TARGET digit-report POST_BUILD
    COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/packaging/bin/notices.py" facts
            --map "${DIGIT_REPORT_LINK_MAP}" --build-dir "${PROJECT_BINARY_DIR}"
            --sysroot "${DIGIT_REPORT_SYSROOT}" ${web_facts} --output "${DIGIT_REPORT_FACTS}"
    VERBATIM)
endif()
# The notices, written from those facts when the archive is packed; the relinking steps in
# them name the preset that builds this archive.
set(notices_command
    "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/packaging/bin/notices.py" render
    --facts "${DIGIT_REPORT_FACTS}"
    --source-archive "${CPACK_SOURCE_PACKAGE_FILE_NAME}.tar.gz" --preset "${DIGIT_REPORT_PRESET}"
    --version "${DIGIT_REPORT_VERSION}")
list(JOIN notices_command "\" \"" notices_command)
install(CODE "set(notices \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/THIRD-PARTY-NOTICES.txt\")
  execute_process(COMMAND \"${notices_command}\" --output \"\${notices}\"
                  COMMAND_ERROR_IS_FATAL ANY)
  file(CHMOD \"\${notices}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)"
  COMPONENT archive EXCLUDE_FROM_ALL)

if(manual_destination)
  # Debian wants its manual pages and changelogs compressed, with no name or time in the
  # gzip header, so that the same source gives the same bytes.
  find_program(GZIP gzip REQUIRED)
  set(doc_dir "${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME}")
  foreach(source IN ITEMS man/digit-report.1 packaging/deb/changelog)
    get_filename_component(name "${source}" NAME)
    add_custom_command(
      OUTPUT "${name}.gz"
      COMMAND "${GZIP}" -9n -c "${PROJECT_SOURCE_DIR}/${source}" > "${name}.gz"
      DEPENDS "${source}"
      VERBATIM)
    list(APPEND compressed "${PROJECT_BINARY_DIR}/${name}.gz")
  endforeach()
  add_custom_target(compressed_docs ALL DEPENDS ${compressed})
  install(FILES "${PROJECT_BINARY_DIR}/digit-report.1.gz" DESTINATION "${manual_destination}"
          COMPONENT deb EXCLUDE_FROM_ALL)
  install(FILES "${PROJECT_BINARY_DIR}/changelog.gz" packaging/deb/copyright DESTINATION "${doc_dir}"
          COMPONENT deb EXCLUDE_FROM_ALL)
endif()

# Which components go into which package: read by CPack for each generator it runs.
set(CPACK_DIGIT_REPORT_DEB_PROJECTS
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};program;/;${PROJECT_BINARY_DIR};${PROJECT_NAME};deb;/")
set(CPACK_DIGIT_REPORT_ARCHIVE_PROJECTS
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};program;/;${PROJECT_BINARY_DIR};${PROJECT_NAME};manual;/;${PROJECT_BINARY_DIR};${PROJECT_NAME};archive;/")
if(DIGIT_REPORT_WEB)
  string(APPEND CPACK_DIGIT_REPORT_ARCHIVE_PROJECTS ";${PROJECT_BINARY_DIR};${PROJECT_NAME};web;/")
endif()
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/package_contents.cmake")

include(CPack)
