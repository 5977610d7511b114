# Writes OUTPUT: a command group's messages followed by one help string per manual page.
# MESSAGES is a ','-separated list of message files: the first holds the header (language,
# explicit-ids), the others only string entries (one file per command, say). PAGES is a
# ','-separated list of page=STRING_NAME=id; the page text is HELP_DIR/page.man.
# Run as: cmake -DMESSAGES=... -DHELP_DIR=... -DPAGES=... -DOUTPUT=... -P HelpPages.cmake
string(REPLACE "," ";" message_files "${MESSAGES}")
set(text "")
foreach(message_file IN LISTS message_files)
  file(READ ${message_file} part)
  string(APPEND text "${part}\n")
endforeach()
string(APPEND text "\n# Help pages, from ${HELP_DIR}.\n")
string(REPLACE "," ";" pages "${PAGES}")
foreach(page IN LISTS pages)
  string(REPLACE "=" ";" fields "${page}")
  list(GET fields 0 name)
  list(GET fields 1 string_name)
  list(GET fields 2 id)
  file(READ ${HELP_DIR}/${name}.man body)
  string(REGEX REPLACE "\n+$" "" body "${body}")
  string(REPLACE "\\" "\\\\" body "${body}")
  string(REPLACE "\"" "\\\"" body "${body}")
  string(REPLACE "\n" "\\r\\n" body "${body}")
  string(APPEND text "string ${string_name} = ${id}\n  en-US \"${body}\" CR LF\n")
endforeach()
file(WRITE ${OUTPUT}.new "${text}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
