# Run by CPack for the source archive: copies each file of the last commit into the staging
# folder, as the commit holds it and with the mode git records for it (0644, or 0755 for a
# program), so that nothing changed, built or left in the checkout, nor its umask or file
# times, reaches the archive. It needs a git clone: an unpacked source archive has no commit.
set(source_dir "${CPACK_DIGIT_REPORT_SOURCE_DIR}")
execute_process(
  COMMAND git -C "${source_dir}" ls-tree -r --full-tree HEAD
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE status
  ERROR_VARIABLE error)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "The source archive is made from the last commit of a git clone; "
                      "${source_dir} is not one: ${error}")
endif()
# The commit's files, exported beside the staging folder, and removed before it is packed.
set(export "${CMAKE_INSTALL_PREFIX}.commit")
file(REMOVE_RECURSE "${export}")
file(MAKE_DIRECTORY "${export}")
execute_process(
  COMMAND git -C "${source_dir}" archive --format=tar --output "${export}.tar" HEAD
  COMMAND_ERROR_IS_FATAL ANY)
file(ARCHIVE_EXTRACT INPUT "${export}.tar" DESTINATION "${export}")

set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# Each line reads "<mode> blob <object>\t<path>"; the project's paths hold no ";" and nothing
# that git would quote.
string(REPLACE "\n" ";" entries "${listing}")
foreach(entry IN LISTS entries)
  if(entry STREQUAL "")
    continue()
  endif()
  string(REGEX MATCH "^([0-9]+) [a-z]+ [0-9a-f]+\t(.*)$" _ "${entry}")
  set(mode "${CMAKE_MATCH_1}")
  set(path "${CMAKE_MATCH_2}")
  if(mode STREQUAL "100755")
    set(permissions ${readable} OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
  elseif(mode STREQUAL "100644")
    set(permissions ${readable})
  else()
    message(FATAL_ERROR "${path}: git mode ${mode} is neither a file nor a program")
  endif()
  get_filename_component(folder "${path}" DIRECTORY)
  file(INSTALL "${export}/${path}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${folder}"
       FILE_PERMISSIONS ${permissions} MESSAGE_NEVER)
endforeach()
file(REMOVE_RECURSE "${export}" "${export}.tar")
