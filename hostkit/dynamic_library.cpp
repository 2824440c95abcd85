// Run-time loading: LoadLibrary/GetProcAddress on Windows, dlopen/dlsym
// elsewhere, each after a look at the file (module_file_check.h): what
// the system loader is given cannot end the program with a signal.
#include "hostkit/dynamic_library.h"

#include <utility>

#include "hostkit/load_error.h"
#include "hostkit/utf8_paths.h"
#include "hostkit/module_file_check.h"
#include "hostkit/windows_error.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace hostkit {

namespace {

#ifdef _WIN32

void* open_library(const std::string& path)
{
    if (const std::string reason = module_file_problem(path); !reason.empty())
        throw LoadError("cannot load module '" + path + "': " + reason);
    // No error dialog boxes for a file that is not a DLL.
    const UINT previous_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE handle = LoadLibraryW(wide_text(path).c_str());
    SetErrorMode(previous_mode);
    if (handle == nullptr)
        throw LoadError("cannot load module '" + path + "': " + windows_error_text(GetLastError(), path));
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
    if (const std::string reason = module_file_problem(path); !reason.empty())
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
