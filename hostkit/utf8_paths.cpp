/*
 * Converts text between UTF-8 and UTF-16 on Windows, and reads environment variables as UTF-8 on
 * every system. Each conversion calls the system twice: first to measure the output, then to fill
 * a buffer of exactly that size. On Windows the variable name is widened for _wgetenv and the
 * value narrowed back; elsewhere getenv's bytes are copied unchanged.
 */
#include "hostkit/utf8_paths.h"

#include <stdlib.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace hostkit {

#ifdef _WIN32

std::wstring wide_text(std::string_view utf8)
{
    if (utf8.empty())
        return {};
    // A null buffer and zero size make the call return only the count of UTF-16 units needed; with
    // an explicit length no terminator is counted.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

std::string utf8_text(std::wstring_view wide)
{
    if (wide.empty())
        return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length, nullptr,
                        nullptr);
    return utf8;
}




bool environment_value(const char* name, std::string& value)
{
    const wchar_t* wide = _wgetenv(wide_text(name).c_str());
    if (wide == nullptr)
        return false;
    value = utf8_text(wide);
    return true;
}

#else




bool environment_value(const char* name, std::string& value)
{
    const char* text = getenv(name);
    if (text == nullptr)
        return false;
    value = text;
    return true;
}

#endif

}  // namespace hostkit
