# cmake -DPACK=kapu-fv-pack -DDUMP=kapu-fv-dump -DWORK=folder -P CliTest.cmake
# The two programs end to end: a description packed with a define and a map, the volume dumped,
# then a refusal that must exit 1 with the description's file and line.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/data.bin" "payload")
file(WRITE "${WORK}/good.fvd" "volume CLI\n  fv-name 0C8E4D5B-7A21-4F63-9B0E-5D1A6C3F2E48\n"
     "  file raw 22222222-0000-0000-0000-000000000001 \${DATA}\n"
     "  file freeform 22222222-0000-0000-0000-000000000002\n    ui \"Named\"\n    raw-section data.bin\n")
execute_process(COMMAND "${PACK}" --define DATA=data.bin --map "${WORK}/good.map" -o "${WORK}/good.fv"
                        "${WORK}/good.fvd"
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "packing failed (${status}): ${errors}")
endif()
file(READ "${WORK}/good.map" map)
if(NOT map MATCHES "22222222-0000-0000-0000-000000000002 CLI: Named")
  message(FATAL_ERROR "map lacks the named file:\n${map}")
endif()
execute_process(COMMAND "${DUMP}" "${WORK}/good.fv" RESULT_VARIABLE status OUTPUT_VARIABLE tree ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT tree MATCHES "ui size 0x10 \"Named\"" OR NOT tree MATCHES "checksums and sizes ok")
  message(FATAL_ERROR "dump failed (${status}): ${errors}\n${tree}")
endif()

file(WRITE "${WORK}/bad.fvd" "volume CLI\n  fv-name 0C8E4D5B-7A21-4F63-9B0E-5D1A6C3F2E48\n"
     "  file raw 22222222-0000-0000-0000-000000000001 data.bin\n"
     "  file raw 22222222-0000-0000-0000-000000000001 data.bin\n")
execute_process(COMMAND "${PACK}" -o "${WORK}/bad.fv" "${WORK}/bad.fvd" RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 1 OR NOT errors MATCHES "bad.fvd:4: duplicate file GUID" OR EXISTS "${WORK}/bad.fv")
  message(FATAL_ERROR "the duplicate was not refused as expected (${status}): ${errors}")
endif()
file(WRITE "${WORK}/broken.fv" "not a volume")
execute_process(COMMAND "${DUMP}" "${WORK}/broken.fv" RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 1 OR NOT errors MATCHES "broken.fv")
  message(FATAL_ERROR "the dump of a broken file did not fail naming it (${status}): ${errors}")
endif()
file(REMOVE_RECURSE "${WORK}")
