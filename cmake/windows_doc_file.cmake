# Makes one document of the Windows zip (cmake -DKIND=... -DIN=... -DOUT=... -P):
#   KIND=text    IN copied with CR LF line ends
#   KIND=manual  the manual page IN as an HTML page, by mandoc (-DMANDOC=PATH)
if(KIND STREQUAL "text")
  file(READ "${IN}" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${OUT}" "${text}")
elseif(KIND STREQUAL "manual")
  execute_process(COMMAND "${MANDOC}" -T html "${IN}"
                  OUTPUT_FILE "${OUT}.new" COMMAND_ERROR_IS_FATAL ANY)
  file(RENAME "${OUT}.new" "${OUT}")
else()
  message(FATAL_ERROR "windows_doc_file.cmake: KIND is text or manual, not \"${KIND}\"")
endif()
