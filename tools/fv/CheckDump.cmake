# cmake -DDUMP=kapu-fv-dump -DIMAGE=file -DEXPECT=text [-DOPTIONAL=1] -P CheckDump.cmake
# Runs the reader on IMAGE; fails unless it reads cleanly and its tree names EXPECT (a
# user-interface name) in a PE32 section laid out in place. With OPTIONAL, a missing image
# prints "SKIPPED" (the test's skip pattern) instead of failing, except under ./kapu test
# (KAPU_REQUIRE_IMAGES=1).
if(NOT EXISTS "${IMAGE}")
  if(OPTIONAL AND NOT "$ENV{KAPU_REQUIRE_IMAGES}" STREQUAL "1")
    message("SKIPPED: missing image ${IMAGE} (./kapu build makes it)")
    return()
  endif()
  message(FATAL_ERROR "missing image ${IMAGE} (./kapu build makes it)")
endif()
execute_process(COMMAND "${DUMP}" "${IMAGE}" RESULT_VARIABLE status OUTPUT_VARIABLE tree ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "kapu-fv-dump ${IMAGE} failed (${status}): ${errors}")
endif()
string(FIND "${tree}" "\"${EXPECT}\"" named)
string(FIND "${tree}" "in-place layout" in_place)
if(named EQUAL -1 OR in_place EQUAL -1)
  message(FATAL_ERROR "${IMAGE}: the tree lacks ${EXPECT} or an in-place image:\n${tree}")
endif()
message("${tree}")
