// Where tovanhost finds the module when the command line names none.
// Never an absolute path fixed at build time: a build tree that is moved,
// an unpacked release archive and an installed copy each find their own
// module from where the program itself is.
#pragma once

#include <string>
#include <vector>

namespace tovanhost {

// The places looked at, in order:
//   1. the file named by the environment variable TOVANMOD_MODULE;
//   2. tovanmod.so (tovanmod.dll) in the program's own folder, as a
//      release archive and a Windows installation hold it;
//   3. ../lib/tovanmod/tovanmod.so from the program's folder, the layout
//      an installation puts on a Unix system (program in bin/);
//   4. the module of the build tree, at `build_tree_relative` from the
//      program's folder.
// `from_environment` is true when the first applies: that file is used
// whether or not it exists, and the error, if any, names it.
struct ModuleCandidates {
    std::vector<std::string> paths;
    bool from_environment = false;
};
ModuleCandidates module_candidates(const char* argv0, const std::string& build_tree_relative);

// The first candidate that exists as a file, or, when none does, the
// empty string; `looked_at` then lists where it looked.
std::string find_default_module(const char* argv0, const std::string& build_tree_relative,
                                std::vector<std::string>& looked_at);

// The folder of the running program, with its separator at the end
// ("/usr/bin/", "C:\tools\"); empty when the system cannot say.
std::string program_folder(const char* argv0);

}  // namespace tovanhost
