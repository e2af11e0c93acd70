# The documents of the Windows zip, in forms a Windows user can open: the
# manual page as an HTML page (made with mandoc) and this README as plain
# text with CR LF line ends. Defines the target fcdoc_windows_docs and
# installs both into the documentation folder.
set(FCDOC_WINDOWS_MANUAL ${PROJECT_BINARY_DIR}/manual.html)
set(FCDOC_WINDOWS_README ${PROJECT_BINARY_DIR}/README.txt)
set(FCDOC_DOC_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/windows_doc_file.cmake)

add_custom_command(OUTPUT ${FCDOC_WINDOWS_README}
  COMMAND ${CMAKE_COMMAND} -DKIND=text -DIN=${PROJECT_SOURCE_DIR}/README.md
          -DOUT=${FCDOC_WINDOWS_README} -P ${FCDOC_DOC_SCRIPT}
  DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${FCDOC_DOC_SCRIPT}
  COMMENT "README.txt with CR LF line ends" VERBATIM)
set(FCDOC_WINDOWS_DOCS ${FCDOC_WINDOWS_README})

find_program(FCDOC_MANDOC mandoc)
if(FCDOC_MANDOC)
  add_custom_command(OUTPUT ${FCDOC_WINDOWS_MANUAL}
    COMMAND ${CMAKE_COMMAND} -DKIND=manual -DMANDOC=${FCDOC_MANDOC}
            -DIN=${PROJECT_BINARY_DIR}/fcdoc2html.1 -DOUT=${FCDOC_WINDOWS_MANUAL} -P ${FCDOC_DOC_SCRIPT}
    DEPENDS ${PROJECT_BINARY_DIR}/fcdoc2html.1 ${FCDOC_DOC_SCRIPT}
    COMMENT "The manual page as HTML (mandoc)" VERBATIM)
  list(APPEND FCDOC_WINDOWS_DOCS ${FCDOC_WINDOWS_MANUAL})
  install(FILES ${FCDOC_WINDOWS_MANUAL} DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  string(CONCAT FCDOC_NO_MANDOC "mandoc was not found: the program builds, but the Windows zip "
    "(cpack, or cmake --install) needs it to carry the manual as HTML. Install it (Debian, "
    "Ubuntu: apt install mandoc) and configure again.")
  message(WARNING ${FCDOC_NO_MANDOC})
  install(CODE "message(FATAL_ERROR \"${FCDOC_NO_MANDOC}\")")
endif()
add_custom_target(fcdoc_windows_docs ALL DEPENDS ${FCDOC_WINDOWS_DOCS})
install(FILES ${FCDOC_WINDOWS_README} ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
