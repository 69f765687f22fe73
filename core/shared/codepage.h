// Text conversions between the program's UTF-8 strings and the byte encodings that frames,
// exports and patterns use. The "ANSI" code page of the program is Windows-1252, fixed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// UTF-8 to Windows-1252; characters the code page lacks become '?'.
std::string Utf8ToAnsi(std::string_view utf8);
// Windows-1252 bytes to UTF-8 (the five unassigned bytes keep their C1 code points).
std::string AnsiToUtf8(std::string_view ansi);
// The UTF-8 text of one Windows-1252 byte.
std::string_view AnsiCharUtf8(uint8_t c);
// Upper case of a Windows-1252 byte.
uint8_t AnsiUpper(uint8_t c);

// UTF-8 to UTF-16 code units and back (bad sequences become U+FFFD).
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
// Upper case of a UTF-16 code unit (Latin-1, Latin Extended-A, Greek and Cyrillic letters).
char16_t Utf16Upper(char16_t c);

}  // namespace tw
