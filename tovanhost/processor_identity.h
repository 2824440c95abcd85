// What the module's last bits depend on besides its own code: the
// processor whose x87 unit runs it (f2xm1, fyl2x and fyl2xp1 may round
// differently between makes) and the form of the C library's log this
// build runs.  The tables of expected results and the release's
// reference results name both, and a check compares them with these.
#pragma once

#include <string>

namespace tovanhost {

// Vendor, brand string and signature (family, model, stepping):
// "AuthenticAMD, QEMU TCG CPU version 2.5+, signature 00000663".
std::string this_processor();

// "x87 fyl2x and fyl2xp1" on the 32-bit targets; on x86-64, "with fused
// multiply-add" or "without fused multiply-add", glibc's two forms.
std::string c_library_log_form();

}  // namespace tovanhost
