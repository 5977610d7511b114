# Target helpers shared by every folder. One source tree builds twice:
#   host     - Linux programs: kapu-host, tools, unit tests (GoogleTest/CTest), fuzzers, benchmarks;
#   firmware - PE32+ images (cmake/FirmwareToolchain.cmake).
# kapu_library() builds in both; kapu_test/kapu_fuzzer/kapu_host_program only on the host;
# kapu_image only in the firmware build.

set(KAPU_ROOT ${CMAKE_SOURCE_DIR})
set(KAPU_IMAGES_DIR ${CMAKE_BINARY_DIR}/images CACHE PATH "Where firmware images are written")
set(KAPU_FUZZ_SECONDS 4 CACHE STRING "Seconds each fuzzer runs under ctest")

include_directories(${KAPU_ROOT} ${KAPU_ROOT}/include)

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

# kapu_library(NAME SOURCES files... [HOST_SOURCES files...] [FIRMWARE_SOURCES files...]
#              [DEPENDS libs...] [HOST_DEPENDS libs...] [DEFINES defs...])
function(kapu_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;HOST_SOURCES;FIRMWARE_SOURCES;DEPENDS;HOST_DEPENDS;DEFINES" ${ARGN})
  set(sources ${ARG_SOURCES})
  if(KAPU_FIRMWARE)
    list(APPEND sources ${ARG_FIRMWARE_SOURCES})
  else()
    list(APPEND sources ${ARG_HOST_SOURCES})
  endif()
  add_library(${name} STATIC ${sources})
  if(ARG_DEPENDS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  endif()
  if(KAPU_HOST AND ARG_HOST_DEPENDS)
    target_link_libraries(${name} PUBLIC ${ARG_HOST_DEPENDS})
  endif()
  if(ARG_DEFINES)
    target_compile_definitions(${name} PUBLIC ${ARG_DEFINES})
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
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} KapuTestSupport)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME fuzz.${name}
           COMMAND ${name} -max_total_time=${KAPU_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048
                   -print_final_stats=0 ${corpus})
endfunction()

# kapu_host_program(NAME SOURCES files... DEPENDS libs...): a Linux program (tools, kapu-host, benchmarks).
function(kapu_host_program name)
  if(NOT KAPU_HOST)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_DEPENDS)
    target_link_libraries(${name} PRIVATE ${ARG_DEPENDS})
  endif()
endfunction()

# kapu_image(NAME SUBSYSTEM efi_application|efi_boot_service_driver|efi_runtime_driver
#            SOURCES files... DEPENDS libs...
#            ASSERT_ACTION BREAKPOINT|DEADLOOP [DEBUG_LEVEL_MASK mask] [ENTRY symbol] [NO_RELOCATIONS])
# Builds NAME.efi into KAPU_IMAGES_DIR and checks its headers with llvm-readobj.
function(kapu_image name)
  if(NOT KAPU_FIRMWARE)
    return()
  endif()
  cmake_parse_arguments(ARG "NO_RELOCATIONS" "SUBSYSTEM;ASSERT_ACTION;DEBUG_LEVEL_MASK;ENTRY"
                        "SOURCES;DEPENDS" ${ARGN})
  if(NOT ARG_ENTRY)
    set(ARG_ENTRY _ModuleEntryPoint)
  endif()
  if(NOT ARG_ASSERT_ACTION)
    message(FATAL_ERROR "kapu_image(${name}): ASSERT_ACTION is required")
  endif()
  set(subsystem_number_efi_application 10)
  set(subsystem_number_efi_boot_service_driver 11)
  set(subsystem_number_efi_runtime_driver 12)
  set(expected ${subsystem_number_${ARG_SUBSYSTEM}})
  if(NOT expected)
    message(FATAL_ERROR "kapu_image(${name}): unknown SUBSYSTEM '${ARG_SUBSYSTEM}'")
  endif()

  add_executable(${name} ${ARG_SOURCES} ${KAPU_ROOT}/library/runtime/ImageSettings.cpp)
  set(filter 0)
  set(mask 0xFFFFFFFF)
  if(ARG_DEBUG_LEVEL_MASK)
    set(filter 1)
    set(mask ${ARG_DEBUG_LEVEL_MASK})
  endif()
  set_source_files_properties(${KAPU_ROOT}/library/runtime/ImageSettings.cpp TARGET_DIRECTORY ${name}
    PROPERTIES COMPILE_DEFINITIONS
    "KAPU_ASSERT_ACTION=DebugAssert${ARG_ASSERT_ACTION};KAPU_DEBUG_LEVEL_FILTER=${filter};KAPU_DEBUG_LEVEL_MASK=${mask}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} KapuRuntime)
  set_target_properties(${name} PROPERTIES
    SUFFIX ".efi"
    RUNTIME_OUTPUT_DIRECTORY ${KAPU_IMAGES_DIR}
    LINK_FLAGS "/entry:${ARG_ENTRY} /subsystem:${ARG_SUBSYSTEM} /debug:dwarf /pdbaltpath:${name}.pdb")
  set(relocs 1)
  if(ARG_NO_RELOCATIONS)
    set(relocs 0)
  endif()
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${KAPU_ROOT}/cmake/check-pe-image.sh $<TARGET_FILE:${name}> ${expected} ${relocs}
    VERBATIM)
endfunction()

# kapu_shell_end_to_end(PREFIX p SCRIPT s CASES c...): one CTest test "p.c" per case, running the
# case script s (which sources shell/image/ShellEndToEndLib.sh) with kapu-host, the
# firmware build's images and a work folder. A case whose image is not built is reported as skipped.
set(KAPU_FIRMWARE_IMAGES_DIR ${KAPU_ROOT}/build/images CACHE PATH "Images of the firmware build, for end-to-end tests")
function(kapu_shell_end_to_end)
  cmake_parse_arguments(ARG "" "PREFIX;SCRIPT" "CASES" ${ARGN})
  if(NOT KAPU_HOST)
    return()
  endif()
  foreach(case IN LISTS ARG_CASES)
    add_test(NAME ${ARG_PREFIX}.${case}
             COMMAND ${ARG_SCRIPT} $<TARGET_FILE:kapu-host> ${KAPU_FIRMWARE_IMAGES_DIR}
                     ${CMAKE_CURRENT_BINARY_DIR}/end-to-end ${case})
    set_tests_properties(${ARG_PREFIX}.${case} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60)
  endforeach()
endfunction()
