# End-to-end tests: scripts that run the firmware build's images (under kapu-host or QEMU), one
# CTest test per case.
#
#   kapu_end_to_end(PREFIX p SCRIPT s CASES c...)
#     One test "p.c" per case, running `s KAPU_HOST IMAGES_DIR WORK_DIR c` in the host build: the
#     kapu-host program, the images folder (KAPU_IMAGES_DIR, deliverables; test images in its
#     tests/ folder) and a work folder of the calling folder's build.
#   kapu_shell_end_to_end(PREFIX p SCRIPT s CASES c...)
#     The same for the shell's case scripts, which source shell/image/ShellEndToEndLib.sh.
#
# The scripts find their images with cmake/image-lookup.sh. A missing image skips a case (exit
# status 77) when the tests run on their own, and fails it under `./kapu test`, which sets
# KAPU_REQUIRE_IMAGES=1: a run that cannot find its images cannot pass.
function(kapu_end_to_end)
  cmake_parse_arguments(ARG "" "PREFIX;SCRIPT" "CASES" ${ARGN})
  if(NOT KAPU_HOST)
    return()
  endif()
  foreach(case IN LISTS ARG_CASES)
    add_test(NAME ${ARG_PREFIX}.${case}
             COMMAND ${ARG_SCRIPT} $<TARGET_FILE:kapu-host> ${KAPU_IMAGES_DIR} ${CMAKE_CURRENT_BINARY_DIR}/end-to-end
                     ${case})
    set_tests_properties(${ARG_PREFIX}.${case} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60)
  endforeach()
endfunction()

function(kapu_shell_end_to_end)
  kapu_end_to_end(${ARGN})
endfunction()
