// Names as a user types them: function names and column headers match
// whatever the case of their ASCII letters, as the host's expression
// language matches function names; other bytes must be the same.
#pragma once

#include <string_view>

namespace hostkit {

inline bool same_name(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

}  // namespace hostkit
