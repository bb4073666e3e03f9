# One package folder is one library target. The target name is the package path with "/" and "-"
# turned into "_" (internal/lookup/root -> internal_lookup_root), so the link lines below read as
# the package graph.
#
#   vxu_package(<target> SOURCES a.cpp ... DEPS <targets>... TESTS a_test.cpp ...)
#
# A package without sources is an INTERFACE target (headers only). Unit tests of a package are one
# test executable linked against the package and GoogleTest/GoogleMock.
include(GoogleTest)

# A listed file that does not exist is an error: a source skipped in silence would leave a package
# built without part of itself.
function(vxu_existing_files out)
  foreach(file IN LISTS ARGN)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${file})
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}: missing ${file}")
    endif()
  endforeach()
  set(${out} ${ARGN} PARENT_SCOPE)
endfunction()

function(vxu_package target)
  cmake_parse_arguments(P "" "" "SOURCES;DEPS;TESTS;TEST_DEPS" ${ARGN})
  vxu_existing_files(P_SOURCES ${P_SOURCES})
  vxu_existing_files(P_TESTS ${P_TESTS})
  if(P_SOURCES)
    add_library(${target} STATIC ${P_SOURCES})
    target_link_libraries(${target} PUBLIC ${P_DEPS})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${P_DEPS})
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
  endif()
  if(P_TESTS AND VXU_BUILD_TESTS)
    add_executable(${target}_test ${P_TESTS})
    target_link_libraries(${target}_test PRIVATE ${target} ${P_TEST_DEPS} GTest::gmock_main)
    gtest_discover_tests(${target}_test DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                         PROPERTIES LABELS unit ENVIRONMENT "VXU_BUILD_DIR=${PROJECT_BINARY_DIR}")
  endif()
endfunction()

# A program: cmd/<name>/ builds the executable <name> into the build tree's bin/.
function(vxu_program name)
  cmake_parse_arguments(P "" "" "SOURCES;DEPS" ${ARGN})
  vxu_existing_files(P_SOURCES ${P_SOURCES})
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_DEPS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
  install(TARGETS ${name} RUNTIME DESTINATION bin)
endfunction()

# Programs that start on every container command (the runtime shim and the hook programs that
# runc runs while it creates a container) pay more for loading and relocating shared libraries
# than for the rest of their work, so they are linked statically: every shared library on the link
# line is replaced by its archive (link_static.sh), and the libraries that ship none have their
# compiled parts built in (static_libraries.cpp). They are not position-independent: a static PIE
# relocates itself at every start (about a fifth of the shim's own instructions on a `state`) and
# dirties the pages it relocates; a fixed address costs nothing at run time. Group names
# are looked up in /etc/group by the C library itself; only other group sources would be loaded
# from the host's C library, which must then be the version linked against.
# The code a program runs on its start paths, laid out together at the front of its text: starting
# it then touches a few pages of code, not pages all over a text of megabytes, and each first touch
# of a page is a page fault, dearer still when the page cache holds the program in small pieces.
# `order` lists the functions (symbol names, as scripts/start-order.sh writes them); lld places
# them in that order (the compiler gives every function a section of its own, see the top-level
# CMakeLists.txt). Without lld the program links in the usual layout and starts the slower for it.
function(vxu_order_start target order)
  if(NOT VXU_HAVE_LLD)
    return()
  endif()
  target_link_options(${target} PRIVATE -fuse-ld=lld -Wl,--symbol-ordering-file=${order}
                      -Wl,--no-warn-symbol-ordering)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${order})
endfunction()

function(vxu_link_statically target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/static_libraries.cpp)
  target_link_options(${target} PRIVATE -static -no-pie)
  set_target_properties(${target} PROPERTIES
    CXX_LINKER_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/link_static.sh)
endfunction()
