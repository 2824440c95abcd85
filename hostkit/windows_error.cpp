/*
 * Turns a Windows error code into the system's message as UTF-8 text. FormatMessageW allocates the
 * buffer, which LocalFree releases; if the system has no message, the text is "error N". Trailing
 * newlines and spaces are trimmed.
 */
#include "hostkit/windows_error.h"

#ifdef _WIN32

#include <windows.h>

#include "hostkit/utf8_paths.h"

namespace hostkit {

std::string windows_error_text(unsigned long code, const std::string& path)
{
    wchar_t* text = nullptr;
    const std::wstring wide_path = wide_text(path);
    // Four copies of the widened path, so that any of the placeholders %1 to %4 in the message is
    // filled with the path.
    const DWORD_PTR inserts[] = {
        reinterpret_cast<DWORD_PTR>(wide_path.c_str()), reinterpret_cast<DWORD_PTR>(wide_path.c_str()),
        reinterpret_cast<DWORD_PTR>(wide_path.c_str()), reinterpret_cast<DWORD_PTR>(wide_path.c_str())};
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY, nullptr, code, 0,
        reinterpret_cast<wchar_t*>(&text), 0, reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(inserts)));
    std::string message =
        length != 0 ? utf8_text(std::wstring_view(text, length)) : "error " + std::to_string(code);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message;
}

}  // namespace hostkit

#endif
