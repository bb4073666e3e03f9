# Writes OUTPUT from the manual page TEMPLATE: @VERSION@ becomes VERSION, and the line
# @GENERATED_SECTIONS@ the output of `GENERATOR --generate-man-page` (the sections the program
# writes from its own command tree).
#   cmake -DTEMPLATE=... -DOUTPUT=... -DVERSION=... [-DGENERATOR=program] -P assemble.cmake
file(READ ${TEMPLATE} page)
string(REPLACE "@VERSION@" "${VERSION}" page "${page}")
if(GENERATOR)
  execute_process(COMMAND ${GENERATOR} --generate-man-page
                  OUTPUT_VARIABLE sections RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${GENERATOR} --generate-man-page failed: ${status}")
  endif()
  string(FIND "${page}" "@GENERATED_SECTIONS@\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${TEMPLATE} has no @GENERATED_SECTIONS@ line")
  endif()
  string(REPLACE "@GENERATED_SECTIONS@\n" "${sections}" page "${page}")
endif()
file(WRITE ${OUTPUT} "${page}")
