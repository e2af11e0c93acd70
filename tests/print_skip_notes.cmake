# Run by ctest after the tests
#   cmake -DNOTES=DIR -DLOG=LastTest.log -P print_skip_notes.cmake
# says why each test that skipped in this run was skipped: a suite that
# left a file of its name in DIR, one line for each reason in it, and a
# GoogleTest case, the message of its skip, from ctest's log of the run.
# (Its lines are handled with every ";" in them as a unit separator, so
# that CMake's lists keep them whole.)
string(ASCII 31 semicolon)

function(say name reasons)
  string(STRIP "${reasons}" reasons)
  string(REPLACE "\n" "\nSkipped ${name}: " reasons "${reasons}")
  string(REPLACE "${semicolon}" ";" reasons "${reasons}")
  if(reasons STREQUAL "")
    message(NOTICE "Skipped ${name}")
  else()
    message(NOTICE "Skipped ${name}: ${reasons}")
  endif()
endfunction()

file(GLOB notes LIST_DIRECTORIES false "${NOTES}/*")
list(SORT notes)
foreach(note IN LISTS notes)
  get_filename_component(name "${note}" NAME)
  file(READ "${note}" reasons)
  string(REPLACE ";" "${semicolon}" reasons "${reasons}")
  say("${name}" "${reasons}")
endforeach()

# GoogleTest writes "FILE:LINE: Skipped", the message, and "[  SKIPPED ] NAME (N ms)".
# ctest writes the log of the run as LOG.tmp, renamed to LOG after this
# script; LOG itself is the last run's, which is not read. (A ctest that
# names it otherwise gets the suites' reasons only.)
if(EXISTS "${LOG}.tmp")
  file(READ "${LOG}.tmp" log)
  string(REPLACE ";" "${semicolon}" log "${log}")
  string(REGEX MATCHALL "\n[^\n]*: Skipped\n([^[\n][^\n]*\n|\n)*\\[  SKIPPED \\] [^ \n]+" skips "${log}")
  foreach(skip IN LISTS skips)
    string(REGEX MATCH "[^ \n]+$" name "${skip}")
    string(REGEX REPLACE "^\n[^\n]*: Skipped\n" "" reasons "${skip}")
    string(REGEX REPLACE "\\[  SKIPPED \\] [^\n]*$" "" reasons "${reasons}")
    say("${name}" "${reasons}")
  endforeach()
endif()
