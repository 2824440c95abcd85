// File names and the environment as UTF-8 text on every system.  Linux
// takes a name's bytes as they are; Windows' byte-string calls (fopen,
// stat, LoadLibraryA) read them in the ANSI code page, where a name
// outside it (Cyrillic on a western system, say) cannot be written at
// all, so on Windows each name is turned into UTF-16 and given to the
// wide-character call.  Files are opened through user_files.h.
#pragma once

#include <string>
#include <string_view>

namespace hostkit {

// The environment variable `name` as UTF-8; false when it is not set.
bool environment_value(const char* name, std::string& value);

#ifdef _WIN32
// UTF-8 to UTF-16 and back; a byte that is not UTF-8 becomes U+FFFD.
std::wstring wide_text(std::string_view utf8);
std::string utf8_text(std::wstring_view wide);
#endif

}  // namespace hostkit
