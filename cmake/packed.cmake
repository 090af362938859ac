# Run by CPack once it has written the package: records the file that it wrote, by name and
# SHA-256, beside it as packed.json. The release finds the artifact by this record, not by a
# name worked out again.
list(LENGTH CPACK_PACKAGE_FILES digit_report_count)
if(NOT digit_report_count EQUAL 1)
  message(FATAL_ERROR "CPack wrote ${digit_report_count} packages (${CPACK_PACKAGE_FILES}), and a build writes one")
endif()
list(GET CPACK_PACKAGE_FILES 0 digit_report_written)
file(SHA256 "${digit_report_written}" digit_report_digest)
get_filename_component(digit_report_name "${digit_report_written}" NAME)
# CPack writes the package in a folder of its own and then copies it to CPACK_PACKAGE_DIRECTORY.
file(WRITE "${CPACK_PACKAGE_DIRECTORY}/packed.json"
     "{\n \"artifact\": \"${digit_report_name}\",\n \"schema\": 1,\n \"sha256\": \"${digit_report_digest}\"\n}\n")
