// The lines of a text read whole, as the files of a release hold them:
// LF or CR LF line ends (a copy may have passed through Windows), the
// last line's end optional.
#pragma once

#include <string_view>

namespace hostkit {

// The first line of `text`, without its line end; `text` keeps what
// follows it.
inline std::string_view take_line(std::string_view& text)
{
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

}  // namespace hostkit
