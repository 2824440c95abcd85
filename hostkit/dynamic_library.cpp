// Run-time loading: LoadLibrary/GetProcAddress on Windows, dlopen/dlsym
// elsewhere.
#include "hostkit/dynamic_library.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <utility>

#include "hostkit/load_error.h"
#include "hostkit/utf8_paths.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace hostkit {

namespace {

// Why the file at `path` cannot be this program's module, in words, when
// a look at it can tell: the system loader's own messages for these
// cases ("wrong ELF class: ELFCLASS32", "invalid ELF header", "%1 is not
// a valid Win32 application") name the symptom, not what to do.  Empty
// when the file looks like a library this program can load.
std::string unloadable_reason(const std::string& path)
{
    if (path.empty())
        return "the path is empty";
    struct stat info;
    if (stat_path(path, &info) != 0)
        return errno == ENOENT ? "there is no such file" : strerror(errno);
    if ((info.st_mode & S_IFMT) == S_IFDIR)
        return "it is a folder, not a module file";
    FILE* file = open_file(path, "rb");
    if (file == nullptr)
        return strerror(errno);
    unsigned char head[512] = {};
    const size_t length = fread(head, 1, sizeof head, file);
    fclose(file);
    if (length == 0)
        return "the file is empty";
    const bool host_is_64_bit = sizeof(void*) == 8;
#ifdef _WIN32
    const char* const this_build = "this Windows build";
#else
    const char* const this_build = host_is_64_bit ? "this x86-64 build" : "this i386 build";
#endif
    if (length >= 5 && memcmp(head, "\x7F" "ELF", 4) == 0) {
#ifdef _WIN32
        (void)this_build;
        return "it is a Linux shared library; use the Linux build of tovanhost";
#else
        const bool module_is_64_bit = head[4] == 2;
        if (module_is_64_bit != host_is_64_bit)
            return module_is_64_bit ? "it is a 64-bit module; use the x86-64 build of tovanhost"
                                    : "it is a 32-bit module; use the i386 build of tovanhost";
        return {};
#endif
    }
    if (length >= 0x40 && head[0] == 'M' && head[1] == 'Z') {
#ifdef _WIN32
        const size_t pe = head[0x3C] | head[0x3D] << 8;
        if (pe + 6 <= length && memcmp(head + pe, "PE\0\0", 4) == 0) {
            const unsigned machine = head[pe + 4] | head[pe + 5] << 8;
            if (machine == 0x8664 && !host_is_64_bit)
                return "it is a 64-bit DLL; this tovanhost.exe is 32-bit, as the module must be";
        }
        return {};
#else
        return std::string("it is a Windows DLL; ") + this_build + " of tovanhost loads Linux shared libraries";
#endif
    }
    bool text = true;
    for (size_t i = 0; i < length; ++i)
        if (head[i] == 0 || (head[i] < 0x20 && head[i] != '\n' && head[i] != '\r' && head[i] != '\t')) {
            text = false;
            break;
        }
    return text ? "it is a text file, not a module" : "it is not a shared library";
}

#ifdef _WIN32

// The system's message for the last error, with each placeholder (%1,
// %2...) filled in with the file's path: ignored inserts would show as
// "%1 is not a valid Win32 application".
std::string last_error_text(const std::string& path)
{
    const DWORD code = GetLastError();
    wchar_t* text = nullptr;
    const std::wstring wide_path = wide_text(path);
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

void* open_library(const std::string& path)
{
    if (const std::string reason = unloadable_reason(path); !reason.empty())
        throw LoadError("cannot load module '" + path + "': " + reason);
    // No error dialog boxes for a file that is not a DLL.
    const UINT previous_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE handle = LoadLibraryW(wide_text(path).c_str());
    SetErrorMode(previous_mode);
    if (handle == nullptr)
        throw LoadError("cannot load module '" + path + "': " + last_error_text(path));
    return reinterpret_cast<void*>(handle);
}

void* find_symbol(void* handle, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void close_library(void* handle)
{
    FreeLibrary(static_cast<HMODULE>(handle));
}

#else

void* open_library(const std::string& path)
{
    if (const std::string reason = unloadable_reason(path); !reason.empty())
        throw LoadError("cannot load module '" + path + "': " + reason);
    // Without a slash dlopen would search the system's library path; a
    // host loads the file it was given.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        throw LoadError("cannot load module '" + path + "': " + (reason != nullptr ? reason : "unknown reason"));
    }
    return handle;
}

void* find_symbol(void* handle, const char* name)
{
    return dlsym(handle, name);
}

void close_library(void* handle)
{
    dlclose(handle);
}

#endif

}  // namespace

DynamicLibrary::DynamicLibrary(const std::string& path) : path_(path), handle_(open_library(path)) {}

DynamicLibrary::~DynamicLibrary()
{
    close();
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, nullptr))
{
}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept
{
    if (this != &other) {
        close();
        path_ = std::move(other.path_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

void* DynamicLibrary::symbol(const char* name) const
{
    return handle_ != nullptr ? find_symbol(handle_, name) : nullptr;
}

void DynamicLibrary::close() noexcept
{
    if (handle_ != nullptr)
        close_library(std::exchange(handle_, nullptr));
}

}  // namespace hostkit
