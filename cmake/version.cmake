# The version of the build, from two facts that packaging/bin/bump.py writes together:
# DIGIT_REPORT_RELEASED, the version of the newest release, and CHANGELOG.md's top section.
# - When the top section dates that release, `## [X.Y.Z] - YYYY-MM-DD`, this tree is the
#   release, and the build's version is X.Y.Z.
# - When it is `## [Unreleased]`, the tree holds work that no release has. Its version is the
#   release's with "+dev" after it (X.Y.Z+dev), so that nothing made of it, no artifact's name,
#   package version or release folder, can be taken for the release.
# Anything else at the top is a fault, named. Run as a script (cmake -P cmake/version.cmake), it
# prints the version, as packaging/bin/release asks it before it builds anything.
set(DIGIT_REPORT_RELEASED 1.2.0)

file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../CHANGELOG.md" digit_report_top REGEX "^## " LIMIT_COUNT 1)
string(REPLACE "." "\\." digit_report_released_pattern "${DIGIT_REPORT_RELEASED}")
if(digit_report_top MATCHES "^## \\[${digit_report_released_pattern}\\] - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
  set(DIGIT_REPORT_VERSION "${DIGIT_REPORT_RELEASED}")
elseif(digit_report_top STREQUAL "## [Unreleased]")
  set(DIGIT_REPORT_VERSION "${DIGIT_REPORT_RELEASED}+dev")
else()
  message(FATAL_ERROR "CHANGELOG.md's top section is \"${digit_report_top}\": it must be "
                      "\"## [Unreleased]\" or \"## [${DIGIT_REPORT_RELEASED}] - DATE\", the release that "
                      "cmake/version.cmake names")
endif()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${DIGIT_REPORT_VERSION}")
endif()
