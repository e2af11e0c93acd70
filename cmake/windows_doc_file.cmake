# Makes one document of the Windows zip (cmake -DVERSION=... -DIN=... -DOUT=... -P):
# IN with @PROJECT_VERSION@ replaced by VERSION and CR LF line ends.
set(PROJECT_VERSION "${VERSION}")
file(READ "${IN}" text)
string(CONFIGURE "${text}" text @ONLY)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}.new" "${text}")
file(RENAME "${OUT}.new" "${OUT}")
