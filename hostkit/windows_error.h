// The system's message for a Windows error code, as UTF-8 text: what a
// user is shown in place of a number.
#pragma once

#ifdef _WIN32

#include <string>

namespace hostkit {

// The message for `code` (GetLastError's), each placeholder (%1, %2...)
// filled in with `path`: ignored inserts would show as "%1 is not a valid
// Win32 application".  "error N" only where the system has no message.
std::string windows_error_text(unsigned long code, const std::string& path = {});

}  // namespace hostkit

#endif
