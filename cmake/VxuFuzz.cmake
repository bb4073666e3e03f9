# The fuzz build (VXU_BUILD_FUZZ): every package is compiled with libFuzzer's coverage
# instrumentation and the address and undefined-behaviour sanitizers, so that the fuzz targets
# under fuzz/ see the coverage of the code they call. It needs clang; scripts/fuzz.sh configures
# it with clang-16 in a build directory of its own.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "VXU_BUILD_FUZZ needs clang (for example CXX=clang++-16)")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
# GCC 12's <expected> is only offered to a compiler that announces the C++20 concepts in full
# (__cpp_concepts 202002L). Clang 16 implements what it needs (conditionally trivial special
# members) but announces that value only from clang 19 on.
if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
  add_compile_options(-U__cpp_concepts -D__cpp_concepts=202002L)
endif()
