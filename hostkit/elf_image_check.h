// The ELF side of the module-file check.  The system loader maps the
// segments a shared library's program headers name and then trusts every
// address its dynamic section gives: it reads the string, symbol, hash
// and version tables there, writes where each relocation says, and calls
// the initializers; a wild one ends the program with SIGSEGV (or stops it
// with an assertion of ld.so's own).  So each is checked against the
// segments the file loads, by their size in the file (p_filesz) where
// the loader reads, and in memory (p_memsz) where it writes.
#pragma once

#include <stddef.h>

#include <string>

#include "hostkit/module_image.h"

namespace hostkit {

// Why `file`, whose first bytes are `head`, cannot be loaded by this
// program as an ELF module; empty when it can as far as its headers and
// dynamic section tell.
std::string elf_image_problem(const FileBytes& file, const unsigned char* head, size_t head_length);

}  // namespace hostkit
