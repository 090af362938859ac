# How digit-report is linked, and the protections that go with it.
#
# Sets DIGIT_REPORT_LINK to what the program is linked as (static-pie, static, dynamic or
# module) and digit_report_link_options to the options that do it. Every program built here,
# the tests included, gets -fstack-protector-strong where the toolchain can link it, and is
# linked without the functions and data that nothing in it uses, where the linker can.

include(CheckCXXSourceCompiles)

# A probe's result holds for the link it tried: a relink prefix set, changed or removed on a
# folder that was configured before tries every probe again.
if(NOT "${DIGIT_REPORT_RELINK_PREFIX}" STREQUAL "${DIGIT_REPORT_PROBED_WITH_PREFIX}")
  get_cmake_property(cached CACHE_VARIABLES)
  list(FILTER cached INCLUDE REGEX "^DIGIT_REPORT_(HAS|CAN)_")
  foreach(result IN LISTS cached)
    unset(${result} CACHE)
  endforeach()
  set(DIGIT_REPORT_PROBED_WITH_PREFIX "${DIGIT_REPORT_RELINK_PREFIX}" CACHE INTERNAL "")
endif()
set(probe_source "#include <iostream>\nint main() { std::cout << 1; }")

# Each probe links a small C++ program with the given options; a warning from the linker
# (an option it ignores) counts as a failure, so that nothing is claimed that was not done.
function(digit_report_probe result)
  set(CMAKE_REQUIRED_LINK_OPTIONS ${ARGN})
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles("${probe_source}" ${result} FAIL_REGEX "[Ww]arning|ignored")
endfunction()

# A program linked statically takes its runtime from the static archives alone, so its probes
# link statically too: then a shared library's linker script (libc.so, which may name files
# that are not there, as Debian's does in a relink prefix) cannot decide what the program gets.
set(probe_link "")
if(DIGIT_REPORT_STATIC AND NOT WASI AND NOT WIN32)
  set(probe_link -static)
endif()

# The probe has an array on its stack, so that the protector puts a canary there, and the
# link needs the runtime's guard: WASI's C library, for one, has none.
set(CMAKE_REQUIRED_FLAGS -fstack-protector-strong)
set(CMAKE_REQUIRED_LINK_OPTIONS ${probe_link})
set(CMAKE_REQUIRED_QUIET ON)
check_cxx_source_compiles("#include <cstdio>
int main(int argc, char** argv) { char line[64]; std::snprintf(line, sizeof line, \"%s\", argv[argc - 1]); std::puts(line); }"
                          DIGIT_REPORT_HAS_STACK_PROTECTOR)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
if(DIGIT_REPORT_HAS_STACK_PROTECTOR)
  add_compile_options(-fstack-protector-strong)
  add_link_options(-fstack-protector-strong)
endif()

set(digit_report_link_options "")
# Each function and object in a section of its own lets the linker drop what nothing reaches:
# most of a static runtime's code is never called by a program this small.
set(CMAKE_REQUIRED_FLAGS "-ffunction-sections -fdata-sections")
digit_report_probe(DIGIT_REPORT_CAN_GC_SECTIONS ${probe_link} -Wl,--gc-sections)
unset(CMAKE_REQUIRED_FLAGS)
if(DIGIT_REPORT_CAN_GC_SECTIONS)
  set(digit_report_compile_options -ffunction-sections -fdata-sections)
  add_compile_options(${digit_report_compile_options})
  list(APPEND digit_report_link_options -Wl,--gc-sections)
else()
  message(WARNING "digit-report: the linker keeps unused sections: the program is larger, and starts slower")
endif()
# Relocation data and the GOT are made read-only once the program has relocated itself.
set(relro -Wl,-z,relro -Wl,-z,now)
if(WASI)
  # wasm-ld always writes one whole module; there is nothing to load at run time.
  set(DIGIT_REPORT_LINK module)
elseif(WIN32)
  # The toolchain file links statically; the PE is relocatable (ASLR), NX and high-entropy by
  # the linker's defaults.
  set(DIGIT_REPORT_LINK static)
elseif(NOT DIGIT_REPORT_STATIC)
  set(DIGIT_REPORT_LINK dynamic)
  # libstdc++ 13 and later set up the standard streams in the shared library itself, and
  # <iostream> asks for that one with a reference to std::ios_base_library_init (GLIBCXX_3.4.32),
  # which --gc-sections drops. The Debian package's Depends would then take an older libstdc++6,
  # on which the program crashes at its first write. The reference is kept where the library
  # has it, so that the Depends is true wherever the program is built.
  digit_report_probe(DIGIT_REPORT_CAN_KEEP_IOS_INIT -Wl,--require-defined=_ZSt21ios_base_library_initv)
  if(DIGIT_REPORT_CAN_KEEP_IOS_INIT)
    list(APPEND digit_report_link_options -Wl,--require-defined=_ZSt21ios_base_library_initv)
  endif()
else()
  # Most of a run is process start. A static link spares the dynamic loader and the relocation
  # of the shared C++ runtime, and is the main lever on start-up time. A static PIE keeps ASLR
  # at the cost of relocating itself at start, which packed relative relocations make cheaper.
  # -static-pie takes the place of -static: the two together do not make a working program.
  if(DIGIT_REPORT_PIE)
    digit_report_probe(DIGIT_REPORT_CAN_LINK_STATIC_PIE -static-pie ${relro})
  endif()
  # The stack holds no code. MIPS start files ask for an executable stack, for the
  # floating-point emulation of Linux before 4.8 on processors without a floating-point unit;
  # the program's own stack never needs one.
  digit_report_probe(DIGIT_REPORT_CAN_NOEXECSTACK ${probe_link} -Wl,-z,noexecstack)
  if(DIGIT_REPORT_CAN_NOEXECSTACK)
    list(APPEND digit_report_link_options -Wl,-z,noexecstack)
  endif()
  if(DIGIT_REPORT_CAN_LINK_STATIC_PIE)
    set(DIGIT_REPORT_LINK static-pie)
    list(APPEND digit_report_link_options -static-pie ${relro})
    digit_report_probe(DIGIT_REPORT_CAN_PACK_RELOCS -static-pie ${relro} -Wl,-z,pack-relative-relocs)
    if(DIGIT_REPORT_CAN_PACK_RELOCS)
      list(APPEND digit_report_link_options -Wl,-z,pack-relative-relocs)
    endif()
  else()
    digit_report_probe(DIGIT_REPORT_CAN_LINK_STATIC -static ${relro})
    if(DIGIT_REPORT_CAN_LINK_STATIC)
      set(DIGIT_REPORT_LINK static)
      list(APPEND digit_report_link_options -static ${relro})
    else()
      set(DIGIT_REPORT_LINK dynamic)
    endif()
  endif()
endif()
message(STATUS "digit-report: linked as ${DIGIT_REPORT_LINK} ${digit_report_link_options}")

# The protections that a released program has (docs/releasing.md lists them): the link that
# its preset names, and with it ASLR, RELRO and BIND_NOW where that link carries them; a stack
# protector, but in a WebAssembly module; and on Linux a stack that holds no code. A release
# preset (DIGIT_REPORT_RELEASE_LINK) claims them, and so does every relink, which is one: a
# probe that fails one of them stops the configure rather than link without it. A development
# build goes on, warned.
set(lost "")
if(NOT WASI AND NOT DIGIT_REPORT_HAS_STACK_PROTECTOR)
  list(APPEND lost "the stack protector (-fstack-protector-strong)")
endif()
if(DIGIT_REPORT_LINK MATCHES "^static" AND NOT WIN32 AND NOT DIGIT_REPORT_CAN_NOEXECSTACK)
  list(APPEND lost "a stack that holds no code (-z noexecstack)")
endif()
if(DIGIT_REPORT_RELEASE_LINK AND NOT DIGIT_REPORT_LINK STREQUAL DIGIT_REPORT_RELEASE_LINK)
  list(APPEND lost "the ${DIGIT_REPORT_RELEASE_LINK} link, with what it carries (it would be ${DIGIT_REPORT_LINK})")
endif()
if(lost)
  list(JOIN lost "; " lost)
  set(cause "the probes' links failed, and CMake's logs in CMakeFiles/ hold what the linker said")
  if(DIGIT_REPORT_RELINK_PREFIX)
    get_filename_component(relink_lib "${DIGIT_REPORT_RELINK_PREFIX}/lib" ABSOLUTE)
    set(cause "the probes' links failed against the C library in ${relink_lib}, which must hold a whole static C library")
    # Debian's libc.so is a linker script that names the system's own files; a prefix that
    # glibc's make install wrote names its own.
    if(EXISTS "${relink_lib}/libc.so")
      file(READ "${relink_lib}/libc.so" libc_script LIMIT 4096)
      string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" libc_script "${libc_script}")
      string(REGEX MATCHALL "/[^ \t\r\n()]+" named "${libc_script}")
      foreach(path IN LISTS named)
        string(FIND "${path}" "${relink_lib}/" at)
        if(NOT at EQUAL 0)
          string(APPEND cause "; its libc.so names ${path}, outside the prefix: write it with the prefix's own paths")
          break()
        endif()
      endforeach()
    endif()
  endif()
  if(DIGIT_REPORT_RELEASE_LINK OR DIGIT_REPORT_RELINK_PREFIX)
    message(FATAL_ERROR "digit-report: the program would be linked without ${lost}: ${cause}")
  endif()
  message(WARNING "digit-report: the program is linked without ${lost}: ${cause}")
endif()
# For bench/run, which compiles and links its floor the same way.
set(DIGIT_REPORT_COMPILE_OPTIONS "${digit_report_compile_options}" CACHE INTERNAL "")
set(DIGIT_REPORT_LINK_OPTIONS "${digit_report_link_options}" CACHE INTERNAL "")
