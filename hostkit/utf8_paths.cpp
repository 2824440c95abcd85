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

FILE* open_file(const std::string& utf8_path, const char* mode)
{
    return _wfopen(wide_text(utf8_path).c_str(), wide_text(mode).c_str());
}

int stat_path(const std::string& utf8_path, struct stat* info)
{
    struct _stat64 wide_info;
    const int result = _wstat64(wide_text(utf8_path).c_str(), &wide_info);
    if (result == 0) {
        *info = {};
        info->st_mode = wide_info.st_mode;
        info->st_size = wide_info.st_size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<_off_t>(wide_info.st_size);
        info->st_mtime = static_cast<decltype(info->st_mtime)>(wide_info.st_mtime);
    }
    return result;
}

int remove_file(const std::string& utf8_path)
{
    return _wremove(wide_text(utf8_path).c_str());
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

FILE* open_file(const std::string& utf8_path, const char* mode)
{
    return fopen(utf8_path.c_str(), mode);
}

int stat_path(const std::string& utf8_path, struct stat* info)
{
    return stat(utf8_path.c_str(), info);
}

int remove_file(const std::string& utf8_path)
{
    return remove(utf8_path.c_str());
}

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
