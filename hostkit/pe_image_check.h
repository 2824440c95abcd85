// The PE side of the module-file check.  The Windows loader maps a DLL's
// sections as its section table says and then follows its data
// directories: it reads the import descriptors, the names and thunks
// they point to, writes each address it finds into the import address
// table, applies the base relocations, runs the TLS callbacks, writes
// the security cookie the load configuration names, and GetProcAddress
// reads the export tables; a wild one of any of them is an access
// violation.  Each is checked against the sections, whose bytes in the
// file are measured by SizeOfRawData (what lies beyond, up to the
// VirtualSize, is zeros the loader provides).
#pragma once

#include <stddef.h>

#include <string>

#include "hostkit/module_image.h"

namespace hostkit {

// Why `file`, whose first bytes are `head`, cannot be loaded by this
// program as a DLL; empty when it can as far as its headers and data
// directories tell.
std::string pe_image_problem(const FileBytes& file, const unsigned char* head, size_t head_length);

}  // namespace hostkit
