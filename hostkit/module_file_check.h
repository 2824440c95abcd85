// A look at a module file before the system loader gets it: the loader
// maps a file's segments as its headers say and takes whatever it finds,
// so a truncated file ends the program with SIGBUS when a page past its
// end is touched, a FIFO blocks the open, and a module of another
// machine is reported as a missing file.
#pragma once

#include <string>

namespace hostkit {

// Why the file at `path` cannot be loaded by this program as a module,
// in words that say what to do where there is something to do; empty
// when it is a regular file, a shared library of this program's format
// and machine, and every segment its headers name lies within it.
std::string module_file_problem(const std::string& path);

}  // namespace hostkit
