# The documents of the Windows zip, written for Windows users and in forms
# Windows opens, beside fcdoc2html.exe: the manual as an HTML page
# (manual.html), README.txt, and the licence as LICENSE.txt, each with the
# project version filled in and CR LF line ends. Defines the target
# fcdoc_windows_docs and installs them.
set(FCDOC_DOC_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/windows_doc_file.cmake)
set(FCDOC_WINDOWS_DOCS)
foreach(entry IN ITEMS packaging/windows/manual.html.in:manual.html
                       packaging/windows/README.txt.in:README.txt LICENSE:LICENSE.txt)
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 source)
  list(GET entry 1 name)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${name}
    COMMAND ${CMAKE_COMMAND} -DVERSION=${PROJECT_VERSION} -DIN=${PROJECT_SOURCE_DIR}/${source}
            -DOUT=${PROJECT_BINARY_DIR}/${name} -P ${FCDOC_DOC_SCRIPT}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source} ${FCDOC_DOC_SCRIPT}
    COMMENT "${name} for the Windows zip" VERBATIM)
  list(APPEND FCDOC_WINDOWS_DOCS ${PROJECT_BINARY_DIR}/${name})
endforeach()
add_custom_target(fcdoc_windows_docs ALL DEPENDS ${FCDOC_WINDOWS_DOCS})
install(FILES ${FCDOC_WINDOWS_DOCS} DESTINATION .)
