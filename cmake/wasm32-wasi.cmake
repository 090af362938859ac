# Builds one WebAssembly module for every system that has a WASI runtime, with Debian's clang,
# wasi-libc and LLVM's libc++ for wasm32, and runs what it builds under node's WASI.
# What the platform is (Platform/WASI.cmake) is given as the rules' override, which CMake reads
# after its own platform files: CMake 3.31 has a WASI platform file of its own, which it prefers
# to one on the module path, and which gives a program no .wasm suffix.
set(CMAKE_USER_MAKE_RULES_OVERRIDE "${CMAKE_CURRENT_LIST_DIR}/Platform/WASI.cmake")
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_PROCESSOR wasm32)

# The clang that the module's row of packaging/data/platforms.json names (clang-19), whose version
# names its C++ compiler and LLVM's tools too, as Debian installs them.
include("${CMAKE_CURRENT_LIST_DIR}/platform_row.cmake")
digit_report_platform_row(wasi_row name wasm32-wasi)
string(JSON wasi_clang GET "${wasi_row}" compiler)
if(NOT wasi_clang MATCHES "^clang-([0-9]+)$")
  message(FATAL_ERROR "packaging/data/platforms.json names no clang-N for wasm32-wasi (it says \"${wasi_clang}\")")
endif()
set(wasi_llvm "${CMAKE_MATCH_1}")
set(CMAKE_C_COMPILER clang-${wasi_llvm})
set(CMAKE_CXX_COMPILER clang++-${wasi_llvm})
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_AR llvm-ar-${wasi_llvm} CACHE FILEPATH "")
set(CMAKE_RANLIB llvm-ranlib-${wasi_llvm} CACHE FILEPATH "")
set(CMAKE_STRIP llvm-strip-${wasi_llvm} CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/lib/wasm32-wasi /usr/include/wasm32-wasi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wasi-node")
