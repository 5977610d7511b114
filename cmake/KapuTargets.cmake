# Target helpers shared by every folder. One source tree builds twice:
#   host     - Linux programs: kapu-host, tools, unit tests (GoogleTest/CTest), fuzzers, benchmarks;
#   firmware - PE32+ images (cmake/FirmwareToolchain.cmake).
# kapu_library() builds in both; kapu_host_library/kapu_test/kapu_fuzzer/kapu_host_program only on
# the host; the images (cmake/KapuImages.cmake) only in the firmware build.
#
# Include paths are usage requirements of the targets, not of the tree. Sources name a header by its
# path from the root ("library/print/PrintLib.h"), an interface definition by its path in include/
# ("Uefi/Uefi.h"). Every target reaches include/ and the headers of its own folder; a library that
# names its PUBLIC_HEADERS shows only those to the targets that link it, so its other headers stay
# private to its folder (and the folders below it: its tests, fuzzers and benchmarks). A library
# without PUBLIC_HEADERS still shows the whole tree.

set(KAPU_ROOT ${CMAKE_SOURCE_DIR})
set(KAPU_FUZZ_SECONDS 4 CACHE STRING "Seconds each fuzzer runs under ctest")
option(KAPU_WERROR "Host build: warnings are errors (the kapu script turns it on under CI=true)" OFF)

if(KAPU_FIRMWARE)
  set(KAPU_HOST OFF)
  # clang for the windows target is not given dependency files by CMake's own rules: without
  # them a changed header would not rebuild the objects that include it.
  foreach(lang C CXX)
    set(CMAKE_DEPFILE_FLAGS_${lang} "-MD -MT <DEP_TARGET> -MF <DEP_FILE>")
    set(CMAKE_${lang}_DEPFILE_FORMAT gcc)
    set(CMAKE_${lang}_DEPENDS_USE_COMPILER TRUE)
  endforeach()
else()
  set(KAPU_HOST ON)
  add_compile_definitions(KAPU_HOST_BUILD=1)
  add_compile_options(-Wall -Wextra -Wno-unused-parameter -fno-exceptions -fno-rtti -g)
  if(KAPU_WERROR)
    add_compile_options(-Werror)
  endif()
  add_link_options(-fuse-ld=lld)
  if(KAPU_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                        -fsanitize=fuzzer-no-link -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
  endif()
  find_package(GTest REQUIRED)
  include(GoogleTest)
  enable_testing()
endif()

# The interface and record definitions of include/, linked by every target.
add_library(KapuInterfaces INTERFACE)
target_include_directories(KapuInterfaces INTERFACE ${KAPU_ROOT}/include)

# Include views: folders of symbolic links in the build tree that make chosen headers reachable by
# their root-relative paths, and nothing else. Rebuilt at every configure, so a header dropped
# from a list is unreachable at once. A target that compiles with a view maps its path back to
# the root (-ffile-prefix-map), so __FILE__ in assertions and the debug information name the
# headers where they are in the tree.
set(KAPU_INCLUDE_VIEWS ${CMAKE_BINARY_DIR}/kapu-include)
file(REMOVE_RECURSE ${KAPU_INCLUDE_VIEWS})

# _kapu_view_link(view path): links ${KAPU_ROOT}/path into the view folder at the same path.
function(_kapu_view_link view path)
  set(link ${view}/${path})
  if(IS_SYMLINK ${link})
    return()
  endif()
  get_filename_component(parent ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(RELATIVE_PATH original ${parent} ${KAPU_ROOT}/${path})
  file(CREATE_LINK ${original} ${link} SYMBOLIC)
endfunction()

# _kapu_folder_views(VARIABLE): the views a target of the current folder compiles with: the
# folder itself and every folder above it whose library the build has read already (the tests
# and fuzzers in a subfolder of a library see its private headers).
function(_kapu_folder_views variable)
  get_property(module_folders GLOBAL PROPERTY KAPU_MODULE_FOLDERS)
  set(views)
  foreach(folder IN LISTS module_folders ITEMS ${CMAKE_CURRENT_SOURCE_DIR})
    string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${folder}/" position)
    if(NOT position EQUAL 0)
      continue()
    endif()
    file(RELATIVE_PATH relative ${KAPU_ROOT} ${folder})
    string(MAKE_C_IDENTIFIER "${relative}" key)
    set(view ${KAPU_INCLUDE_VIEWS}/folders/${key})
    _kapu_view_link(${view} ${relative})
    list(APPEND views ${view})
  endforeach()
  list(REMOVE_DUPLICATES views)
  set(${variable} ${views} PARENT_SCOPE)
endfunction()

# _kapu_view_usage(target PRIVATE|INTERFACE views...): compiles with the views.
function(_kapu_view_usage target usage)
  foreach(view IN LISTS ARGN)
    target_include_directories(${target} ${usage} ${view})
    target_compile_options(${target} ${usage} -ffile-prefix-map=${view}=${KAPU_ROOT})
  endforeach()
endfunction()

# _kapu_target_includes(target): include/ and the views of the current folder, for a target's own
# sources.
function(_kapu_target_includes target)
  _kapu_folder_views(views)
  _kapu_view_usage(${target} PRIVATE ${views})
  target_link_libraries(${target} PRIVATE KapuInterfaces)
endfunction()

# _kapu_library_includes(target): what a library shows the targets that link it. Reads the
# caller's parsed arguments: with PUBLIC_HEADERS, a view of those headers alone (paths relative to
# the current folder; the keyword alone: none, as for a library that only fills a seam); without
# the keyword, the whole tree, to the library's own sources as well.
function(_kapu_library_includes target)
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    _kapu_target_includes(${target})
  endif()
  target_link_libraries(${target} INTERFACE KapuInterfaces)
  if(NOT ARG_PUBLIC_HEADERS AND NOT "PUBLIC_HEADERS" IN_LIST ARG_KEYWORDS_MISSING_VALUES)
    target_include_directories(${target} INTERFACE ${KAPU_ROOT})
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      target_include_directories(${target} PRIVATE ${KAPU_ROOT})
    endif()
    return()
  endif()
  file(RELATIVE_PATH folder ${KAPU_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
  set(view ${KAPU_INCLUDE_VIEWS}/libraries/${target})
  file(MAKE_DIRECTORY ${view})
  foreach(header IN LISTS ARG_PUBLIC_HEADERS)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
      message(FATAL_ERROR "${target}: public header ${header} is not in ${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
    _kapu_view_link(${view} ${folder}/${header})
  endforeach()
  _kapu_view_usage(${target} INTERFACE ${view})
endfunction()

# kapu_library(NAME [SOURCES files...] [HOST_SOURCES files...] [FIRMWARE_SOURCES files...]
#              [PUBLIC_HEADERS headers...] [DEPENDS libs...] [HOST_DEPENDS libs...] [DEFINES defs...])
# DEPENDS names the libraries whose headers the library's own sources (or, header-only, its
# headers) include. With no sources the library is header-only.
function(kapu_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;HOST_SOURCES;FIRMWARE_SOURCES;PUBLIC_HEADERS;DEPENDS;HOST_DEPENDS;DEFINES"
                        ${ARGN})
  set(sources ${ARG_SOURCES})
  if(KAPU_FIRMWARE)
    list(APPEND sources ${ARG_FIRMWARE_SOURCES})
  else()
    list(APPEND sources ${ARG_HOST_SOURCES})
  endif()
  set(usage PUBLIC)
  if(sources)
    add_library(${name} STATIC ${sources})
  else()
    add_library(${name} INTERFACE)
    set(usage INTERFACE)
  endif()
  set_property(GLOBAL APPEND PROPERTY KAPU_MODULE_FOLDERS ${CMAKE_CURRENT_SOURCE_DIR})
  _kapu_library_includes(${name})
  if(ARG_DEPENDS)
    target_link_libraries(${name} ${usage} ${ARG_DEPENDS})
  endif()
  if(KAPU_HOST AND ARG_HOST_DEPENDS)
    target_link_libraries(${name} ${usage} ${ARG_HOST_DEPENDS})
  endif()
  if(ARG_DEFINES)
    target_compile_definitions(${name} ${usage} ${ARG_DEFINES})
  endif()
endfunction()

# kapu_host_library(NAME SOURCES files... [PUBLIC_HEADERS headers...] [DEPENDS libs...]): a library
# of the host build only (test support, tool libraries).
function(kapu_host_library name)
  if(NOT KAPU_HOST)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_HEADERS;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  set_property(GLOBAL APPEND PROPERTY KAPU_MODULE_FOLDERS ${CMAKE_CURRENT_SOURCE_DIR})
  _kapu_library_includes(${name})
  if(ARG_DEPENDS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  endif()
endfunction()

# kapu_test(NAME SOURCES files... DEPENDS libs...): a GoogleTest program registered with CTest.
# Host tests link the assertion recorder, so a failed assertion is recorded and execution continues.
function(kapu_test name)
  if(NOT KAPU_HOST)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  _kapu_target_includes(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} KapuTestSupport GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30)
endfunction()

# kapu_fuzzer(NAME SOURCES files... DEPENDS libs...): a libFuzzer target, built in the sanitizer
# build only and run by CTest for KAPU_FUZZ_SECONDS.
function(kapu_fuzzer name)
  if(NOT KAPU_HOST OR NOT KAPU_SANITIZE)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  _kapu_target_includes(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} KapuTestSupport)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME fuzz.${name}
           COMMAND ${name} -max_total_time=${KAPU_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048
                   -print_final_stats=0 ${corpus})
endfunction()

# kapu_host_program(NAME SOURCES files... DEPENDS libs... [BENCH]): a Linux program (tools,
# kapu-host); with BENCH a benchmark, written to build/host/bench/ where `./kapu bench` runs it.
function(kapu_host_program name)
  if(NOT KAPU_HOST)
    return()
  endif()
  cmake_parse_arguments(ARG "BENCH" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  _kapu_target_includes(${name})
  if(ARG_DEPENDS)
    target_link_libraries(${name} PRIVATE ${ARG_DEPENDS})
  endif()
  if(ARG_BENCH)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  endif()
endfunction()
