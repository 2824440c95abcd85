// Commands shown to the user (in --help, hints and messages) so that they
// run when typed as shown: into cmd.exe on Windows, with double quotes,
// tovanhost.exe and tovanmod.dll; into a POSIX shell elsewhere, with
// single quotes, tovanhost and tovanmod.so.
#pragma once

#include <string>
#include <string_view>

namespace tovanhost {

#ifdef _WIN32
inline constexpr const char* kProgramName = "tovanhost.exe";
inline constexpr const char* kModuleFileName = "tovanmod.dll";
inline constexpr const char* kThisFolder = ".\\";  // a path in the current folder starts so
inline constexpr const char* kSetEnvironment = "set ";  // before NAME=VALUE, to set a variable
#else
inline constexpr const char* kProgramName = "tovanhost";
inline constexpr const char* kModuleFileName = "tovanmod.so";
inline constexpr const char* kThisFolder = "./";
inline constexpr const char* kSetEnvironment = "";
#endif

// `word` as one argument for the shell: "word" for cmd.exe (where no file
// name holds a double quote), 'word' for a POSIX shell, a single quote
// in it written '\''.
std::string shell_quoted(std::string_view word);

}  // namespace tovanhost
