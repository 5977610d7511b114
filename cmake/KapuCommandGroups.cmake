# The string package of a shell command group: its messages and its help pages in one package.
#
# kapu_command_group_strings(TARGET t GROUP Levelx [MESSAGES more.uni...] PAGES name=STR_ID=0xNNNN...):
# the group's string package from <GROUP>Messages.uni (the header and shared strings), the further
# message files of the calling folder (string entries only) and the help pages help/<name>.man,
# built into t as <GROUP>Strings (the ids in <GROUP>Strings.h).
set(KAPU_HELP_PAGES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/HelpPages.cmake)
function(kapu_command_group_strings)
  cmake_parse_arguments(ARG "" "TARGET;GROUP" "PAGES;MESSAGES" ${ARGN})
  set(page_files)
  foreach(page IN LISTS ARG_PAGES)
    string(REGEX REPLACE "=.*" "" name ${page})
    list(APPEND page_files ${CMAKE_CURRENT_SOURCE_DIR}/help/${name}.man)
  endforeach()
  string(REPLACE ";" "," page_argument "${ARG_PAGES}")
  set(messages ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_GROUP}Messages.uni)
  foreach(more IN LISTS ARG_MESSAGES)
    list(APPEND messages ${CMAKE_CURRENT_SOURCE_DIR}/${more})
  endforeach()
  string(REPLACE ";" "," message_argument "${messages}")
  set(table ${CMAKE_CURRENT_BINARY_DIR}/${ARG_GROUP}Strings.uni)
  add_custom_command(OUTPUT ${table}
    COMMAND ${CMAKE_COMMAND} -DMESSAGES=${message_argument} -DHELP_DIR=${CMAKE_CURRENT_SOURCE_DIR}/help
            -DPAGES=${page_argument} -DOUTPUT=${table} -P ${KAPU_HELP_PAGES_SCRIPT}
    DEPENDS ${messages} ${KAPU_HELP_PAGES_SCRIPT} ${page_files}
    COMMENT "Collecting the ${ARG_GROUP} strings and help pages"
    VERBATIM)
  kapu_string_package(TARGET ${ARG_TARGET} INPUT ${table} OUTPUT_NAME ${ARG_GROUP}Strings)
  target_include_directories(${ARG_TARGET} PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/hii-strings)
endfunction()
