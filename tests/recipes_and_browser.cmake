# The README's recipes (label "recipes"), the checks of the html5 page by
# other tools (label "tools") and the web page's browser tests (label
# "browser") as ctest tests of a native build, so that the test
# command runs every suite the machine can. Each needs programs beyond the
# compiler; when one is missing, the test says which and exits with 77,
# which ctest reports as skipped.
#
# ctest lists a skipped test by name only, without its output. So each of
# these tests also writes its reason to a file in FCDOC_SKIP_NOTES, which
# ctest empties before a run and prints after it (CTestCustom.cmake).
if(WIN32 OR CMAKE_CROSSCOMPILING)
  return()
endif()
find_program(FCDOC_BASH bash REQUIRED)

set(FCDOC_SKIP_NOTES ${CMAKE_BINARY_DIR}/Testing/skipped)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/CTestCustom.cmake @ONLY CONTENT [[
set(CTEST_CUSTOM_PRE_TEST "\"@CMAKE_COMMAND@\" -E rm -rf \"@FCDOC_SKIP_NOTES@\"")
set(CTEST_CUSTOM_POST_TEST
    "\"@CMAKE_COMMAND@\" \"-DNOTES=@FCDOC_SKIP_NOTES@\" \"-DLOG=@CMAKE_BINARY_DIR@/Testing/Temporary/LastTest.log\" -P \"@CMAKE_CURRENT_SOURCE_DIR@/print_skip_notes.cmake\"")
]])

# Generous limits: alone on this machine the recipes take about half a
# minute and the browser suite under three; a small or busy machine is
# slower, and a hung browser or SSH server still ends. FCDOC_TEST_TIME_SCALE
# at configure time (its whole part) makes them as many times longer, as it
# does every limit in the suites. Both run many processes at once
# (PROCESSORS), and start first (COST), being the longest.
set(fcdoc_time_scale 1)
if("$ENV{FCDOC_TEST_TIME_SCALE}" MATCHES "^([1-9][0-9]*)")
  set(fcdoc_time_scale ${CMAKE_MATCH_1})
endif()
math(EXPR fcdoc_recipes_limit "900 * ${fcdoc_time_scale}")
math(EXPR fcdoc_browser_limit "1800 * ${fcdoc_time_scale}")
add_test(NAME readme_recipes
  COMMAND ${FCDOC_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/recipes/run.sh
          $<TARGET_FILE:fcdoc2html> ${PROJECT_SOURCE_DIR}/README.md)
set_tests_properties(readme_recipes PROPERTIES
  LABELS recipes SKIP_RETURN_CODE 77 TIMEOUT ${fcdoc_recipes_limit} PROCESSORS 2 COST 40
  ENVIRONMENT FCDOC_SKIP_NOTE=${FCDOC_SKIP_NOTES}/readme_recipes)

# The html5 pages of the sample and of a table of bodies checked by the Nu
# Html Checker, tidy and pandoc (label "tools").
add_test(NAME page_tools
  COMMAND ${FCDOC_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/tools/run.sh $<TARGET_FILE:fcdoc2html>)
set_tests_properties(page_tools PROPERTIES
  LABELS tools SKIP_RETURN_CODE 77 TIMEOUT ${fcdoc_recipes_limit} COST 20
  ENVIRONMENT FCDOC_SKIP_NOTE=${FCDOC_SKIP_NOTES}/page_tools)

# The page is built into this build tree, a copy for each browser, and
# compared with this build's program; Firefox runs the tests that do not need
# an API only Chromium has.
foreach(browser IN ITEMS chromium firefox)
  set(name browser_suite)
  if(browser STREQUAL "firefox")
    set(name browser_suite_firefox)
  endif()
  add_test(NAME ${name}
    COMMAND ${FCDOC_BASH} ${PROJECT_SOURCE_DIR}/web/browser/run.sh
            $<TARGET_FILE:fcdoc2html> ${CMAKE_BINARY_DIR}/web-${browser} ${browser})
  set_tests_properties(${name} PROPERTIES
    LABELS browser SKIP_RETURN_CODE 77 TIMEOUT ${fcdoc_browser_limit} PROCESSORS 4 COST 150
    ENVIRONMENT "FCDOC_SKIP_NOTE=${FCDOC_SKIP_NOTES}/${name};FCDOC_WRITE_FILE_HEADS=$<TARGET_FILE:fcdoc_write_file_heads>")
endforeach()
