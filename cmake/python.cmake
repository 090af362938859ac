# The Python that the tools and the test suites run under. The suites run under pytest with
# pytest-subtests, the web suite with pyte too: a python3 found first on PATH may lack them
# where Debian's /usr/bin/python3 has them, and then Debian's is taken. A Python3_EXECUTABLE
# that is given (the presets give Debian's) is never changed; where the one to be used lacks
# a module, a configure that builds the tests stops and names the packages to install.
set(python_modules pytest pytest_subtests)
set(python_packages python3-pytest python3-pytest-subtests)
if(DIGIT_REPORT_WEB)
  list(APPEND python_modules pyte)
  list(APPEND python_packages python3-pyte)
endif()
list(JOIN python_modules ", " python_imports)

function(digit_report_python_runs_tests interpreter result)
  execute_process(COMMAND "${interpreter}" -c "import ${python_imports}"
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(status EQUAL 0)
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

set(python_given FALSE)
if(DEFINED CACHE{Python3_EXECUTABLE})
  set(python_given TRUE)
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
if(BUILD_TESTING)
  digit_report_python_runs_tests("${Python3_EXECUTABLE}" python_runs_tests)
  if(NOT python_runs_tests AND NOT python_given AND EXISTS /usr/bin/python3)
    digit_report_python_runs_tests(/usr/bin/python3 debian_runs_tests)
    if(debian_runs_tests)
      message(STATUS "digit-report: ${Python3_EXECUTABLE} cannot import ${python_imports}; "
                     "the tests run under /usr/bin/python3")
      set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The Python that the tools and tests run under" FORCE)
      unset(_Python3_EXECUTABLE CACHE)
      unset(_Python3_INTERPRETER_PROPERTIES CACHE)
      unset(_Python3_INTERPRETER_SIGNATURE CACHE)
      find_package(Python3 REQUIRED COMPONENTS Interpreter)
      set(python_runs_tests TRUE)
    endif()
  endif()
  if(NOT python_runs_tests)
    list(JOIN python_packages " " python_packages)
    message(FATAL_ERROR "digit-report: ${Python3_EXECUTABLE} cannot import ${python_imports}, which the "
                        "tests need: apt-get install ${python_packages}, or configure with -DBUILD_TESTING=OFF")
  endif()
endif()
