# Run by CPack for the source archive: copies each file that git tracks into the staging
# folder, with the mode git records for it (0644, or 0755 for a program), so that neither the
# umask nor the file times of the checkout, nor anything built or left in it, reach the
# archive. It needs a git clone: an unpacked source archive has no list of tracked files.
set(source_dir "${CPACK_DIGIT_REPORT_SOURCE_DIR}")
execute_process(
  COMMAND git -C "${source_dir}" ls-files --stage
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE status
  ERROR_VARIABLE error)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "The source archive is made from a git clone, whose tracked files it "
                      "holds; ${source_dir} is not one: ${error}")
endif()

set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# Each line reads "<mode> <object> <stage>\t<path>"; the project's paths hold no ";" and
# nothing that git would quote.
string(REPLACE "\n" ";" entries "${listing}")
foreach(entry IN LISTS entries)
  if(entry STREQUAL "")
    continue()
  endif()
  string(REGEX MATCH "^([0-9]+) [0-9a-f]+ [0-9]+\t(.*)$" _ "${entry}")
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
  file(INSTALL "${source_dir}/${path}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${folder}"
       FILE_PERMISSIONS ${permissions} MESSAGE_NEVER)
endforeach()
