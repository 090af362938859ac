# digit_report_platform_row(OUT KEY VALUE [OPTIONAL]): the row of packaging/data/platforms.json whose
# field KEY is VALUE, as JSON text in OUT, from which a toolchain file reads the platform's facts
# (string(JSON ... GET "${OUT}" FIELD)); a table without one stops the configure, naming it, or
# with OPTIONAL leaves OUT empty. packaging/bin/platforms.py check refuses two rows of one name,
# triple or processor, so the row found is the platform's own.
function(digit_report_platform_row out key value)
  file(READ "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../packaging/data/platforms.json" table)
  string(JSON count LENGTH "${table}" platforms)
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    # A row of another kind may have no such field.
    string(JSON found ERROR_VARIABLE missing GET "${table}" platforms ${index} ${key})
    if(NOT missing AND found STREQUAL value)
      string(JSON row GET "${table}" platforms ${index})
      set(${out} "${row}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  if(ARGN STREQUAL "OPTIONAL")
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  message(FATAL_ERROR "packaging/data/platforms.json has no platform whose ${key} is ${value}")
endfunction()
