// A shared library opened by path, with symbols looked up by name.  The
// one place that knows how the platform loads code at run time.
#pragma once

#include <string>

namespace hostkit {

// Whether a library is loaded first in a process of its own
// (load_probe.h): for one not known to be sound, whose crash in the
// loader or in its initializers would otherwise end this program.
enum class Probe { no, first };

class DynamicLibrary {
public:
    // Opens the file at `path`; throws LoadError, with the system's reason,
    // when it cannot be loaded.
    explicit DynamicLibrary(const std::string& path, Probe probe = Probe::no);
    ~DynamicLibrary();

    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // The address the library exports under `name`, or null.
    void* symbol(const char* name) const;

    const std::string& path() const { return path_; }

private:
    void close() noexcept;

    std::string path_;
    void* handle_ = nullptr;
};

}  // namespace hostkit
