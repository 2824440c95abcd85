// The stand-in modules of fake_module.cpp, by name ("half", "no_entry").
#pragma once

#include <string>

inline std::string fake(const std::string& name)
{
#ifdef _WIN32
    return std::string(FAKE_MODULE_DIR) + "/" + name + ".dll";
#else
    return std::string(FAKE_MODULE_DIR) + "/" + name + ".so";
#endif
}
