# Run by CPack once it has written the package: records what it wrote beside it, as
# packed.json, the facts that only the pack knows. The release and the SBOMs take the artifact
# from this record, and read nothing of the package again:
#   artifact  the file's name, as CPack wrote it, and its SHA-256 and SHA-512
#   program   where the program lies in it, and its digests, as the package holds it (stripped)
#   control   for a Debian package, the fields of the control file that CPack wrote: the
#             Depends that its shlibdeps found, and the architecture
# The source archive holds no program.
list(LENGTH CPACK_PACKAGE_FILES digit_report_count)
if(NOT digit_report_count EQUAL 1)
  message(FATAL_ERROR "CPack wrote ${digit_report_count} packages (${CPACK_PACKAGE_FILES}), and a build writes one")
endif()
list(GET CPACK_PACKAGE_FILES 0 digit_report_written)
get_filename_component(digit_report_name "${digit_report_written}" NAME)

function(digit_report_digests json_var member file)
  set(json "${${json_var}}")
  foreach(algorithm IN ITEMS SHA256 SHA512)
    file(${algorithm} "${file}" digest)
    string(TOLOWER "${algorithm}" key)
    string(JSON json SET "${json}" ${member} ${key} "\"${digest}\"")
  endforeach()
  set(${json_var} "${json}" PARENT_SCOPE)
endfunction()

# The version of this record is its schema's, which the tools that read it hold it to.
file(READ "${CMAKE_CURRENT_LIST_DIR}/../packaging/data/schemas/packed.schema.json" packed_schema)
string(JSON packed_version GET "${packed_schema}" properties schema const)
set(packed "{}")
string(JSON packed SET "${packed}" schema ${packed_version})
string(JSON packed SET "${packed}" artifact "{}")
string(JSON packed SET "${packed}" artifact name "\"${digit_report_name}\"")
digit_report_digests(packed artifact "${digit_report_written}")

if(CPACK_PACKAGE_FILE_NAME STREQUAL CPACK_SOURCE_PACKAGE_FILE_NAME)  # the source archive (package_contents.cmake)
  string(JSON packed SET "${packed}" program null)
else()
  # The staged tree is what the package holds; an archive puts it under one top folder, named
  # after the package, and a Debian package at the root.
  file(GLOB_RECURSE staged RELATIVE "${CPACK_TEMPORARY_DIRECTORY}" "${CPACK_TEMPORARY_DIRECTORY}/*")
  string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" program_pattern "${CPACK_DIGIT_REPORT_PROGRAM}")
  list(FILTER staged INCLUDE REGEX "(^|/)${program_pattern}$")
  list(LENGTH staged digit_report_count)
  if(NOT digit_report_count EQUAL 1)
    message(FATAL_ERROR "the package holds ${digit_report_count} files named ${CPACK_DIGIT_REPORT_PROGRAM} (${staged}), and it holds the program once")
  endif()
  set(in_package "${staged}")
  if(NOT CPACK_GENERATOR STREQUAL "DEB"
     AND (NOT DEFINED CPACK_INCLUDE_TOPLEVEL_DIRECTORY OR CPACK_INCLUDE_TOPLEVEL_DIRECTORY))
    get_filename_component(top "${CPACK_TEMPORARY_DIRECTORY}" NAME)
    set(in_package "${top}/${staged}")
  endif()
  string(JSON packed SET "${packed}" program "{}")
  string(JSON packed SET "${packed}" program path "\"${in_package}\"")
  digit_report_digests(packed program "${CPACK_TEMPORARY_DIRECTORY}/${staged}")
endif()

string(JSON packed SET "${packed}" control null)
if(CPACK_GENERATOR STREQUAL "DEB")
  file(STRINGS "${CPACK_TEMPORARY_DIRECTORY}/control" control_lines)
  string(JSON packed SET "${packed}" control "{}")
  foreach(field IN ITEMS Architecture Depends)
    set(value "")
    foreach(line IN LISTS control_lines)
      if(line MATCHES "^${field}: (.*)$")
        set(value "${CMAKE_MATCH_1}")
      endif()
    endforeach()
    string(JSON packed SET "${packed}" control ${field} "\"${value}\"")
  endforeach()
endif()

# CPack writes the package in a folder of its own and then copies it to CPACK_PACKAGE_DIRECTORY.
file(WRITE "${CPACK_PACKAGE_DIRECTORY}/packed.json" "${packed}\n")
