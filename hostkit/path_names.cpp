/*
 * Splits a path by scanning back from its end for the last separator: the folder is everything
 * through it, and the file name is the rest.
 */
#include "hostkit/path_names.h"

namespace hostkit {

bool is_path_separator(char c)
{
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

std::string folder_of(const std::string& path)
{
    size_t end = path.size();
    while (end > 0 && !is_path_separator(path[end - 1]))
        --end;
    return path.substr(0, end);
}

std::string file_name_of(const std::string& path)
{
    return path.substr(folder_of(path).size());
}

}  // namespace hostkit
