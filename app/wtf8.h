// Conversion between the UTF-16 of Windows names and the 8-bit strings the
// rest of the program works with. The 8-bit form is WTF-8: UTF-8, except that
// a surrogate code unit without its partner (which Windows allows in a name)
// is written as its own three-byte sequence, so that every UTF-16 name comes
// back unchanged and the program opens the very file the user named.
//
// Code units travel in std::wstring, whose wchar_t is 16 bits on Windows;
// elsewhere (for the tests) each element simply holds one 16-bit unit.
#pragma once

#include <string>
#include <string_view>

namespace fcdoc {

// UTF-16 to WTF-8.
std::string Utf16ToWtf8(std::wstring_view units);

// WTF-8 to UTF-16. A byte that starts no valid sequence becomes U+FFFD; the
// program's own strings never hold one, as they are made by Utf16ToWtf8.
std::wstring Wtf8ToUtf16(std::string_view text);

}  // namespace fcdoc
