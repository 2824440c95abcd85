// A file's path split at its last separator: '/' everywhere, '\\' too on
// Windows.  Text only; nothing is looked up on the disk.
#pragma once

#include <string>

namespace hostkit {

bool is_path_separator(char c);

// "dir/" and "file" of "dir/file": the folder keeps its separator, so that
// folder + name is the path again; the folder is "" for a bare name.
std::string folder_of(const std::string& path);
std::string file_name_of(const std::string& path);

}  // namespace hostkit
