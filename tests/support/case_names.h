// The name GoogleTest shows for a case of a table: its description with
// every character a test name may not hold made '_'.
#pragma once

#include <ctype.h>

#include <string>

inline std::string case_name(const char* description)
{
    std::string name;
    for (const char* p = description; *p != '\0'; ++p)
        name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}
