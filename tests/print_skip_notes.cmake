# Run by ctest after the tests (cmake -DNOTES=DIR -P print_skip_notes.cmake):
# says why each test that skipped in this run was skipped, from the file of
# its name that it left in DIR, one reason a line.
file(GLOB notes LIST_DIRECTORIES false "${NOTES}/*")
list(SORT notes)
foreach(note IN LISTS notes)
  get_filename_component(name "${note}" NAME)
  file(READ "${note}" reasons)
  string(STRIP "${reasons}" reasons)
  string(REPLACE "\n" "\n    " reasons "${reasons}")
  message(NOTICE "Skipped ${name}:\n    ${reasons}")
endforeach()
