// Where a named section of a loaded module lies in memory, found from the
// module's own headers: the ELF section table of the file on Linux, the PE
// section table of the mapped image on Windows.
#pragma once

#include <stdint.h>

#include <string>

struct SectionRange {
    uintptr_t begin = 0;
    uintptr_t end = 0;
    bool contains(const void* p) const
    {
        const auto a = reinterpret_cast<uintptr_t>(p);
        return begin <= a && a < end;
    }
};

// The section `name` of the module that holds `address`; false when the
// module has no such section.  `module_file` receives the module's path.
bool find_section(const void* address, const char* name, SectionRange* range, std::string* module_file);
