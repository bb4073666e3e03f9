# Writes OUTPUT from the manual page TEMPLATE: @VERSION@ becomes VERSION, and the line
# @GENERATED_SECTIONS@ the output of `GENERATOR --generate-man-page` (the sections the program
# writes from its own command tree).
#   cmake -DTEMPLATE=... -DOUTPUT=... -DVERSION=... [-DGENERATOR=program] -P assemble.cmake
cmake_minimum_required(VERSION 3.25)
file(READ ${TEMPLATE} page)
set(GENERATED_SECTIONS "")
if(GENERATOR)
  string(FIND "${page}" "\n@GENERATED_SECTIONS@\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${TEMPLATE} has no @GENERATED_SECTIONS@ line")
  endif()
  execute_process(COMMAND ${GENERATOR} --generate-man-page
                  OUTPUT_VARIABLE GENERATED_SECTIONS OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${GENERATOR} --generate-man-page failed: ${status}")
  endif()
endif()
string(CONFIGURE "${page}" page @ONLY)
file(WRITE ${OUTPUT} "${page}")
