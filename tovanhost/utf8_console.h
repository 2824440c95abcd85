// The program's text at its edges on Windows: its arguments, and what it
// shows on a console.  Inside, text is UTF-8 everywhere (file names go
// through hostkit/utf8_paths.h).  Elsewhere both are UTF-8 already.
#pragma once

#include <string>
#include <vector>

namespace tovanhost {

#ifdef _WIN32
// wmain's arguments as UTF-8: the C runtime splits the wide command line
// by the rules it splits the ANSI one (cmd.exe's quotes and backslashes),
// where the ANSI argv would turn a name outside the code page into '?'.
// argv() stays valid while this object lives.
class Utf8Args {
public:
    Utf8Args(int argc, wchar_t** argv);
    int argc() const { return static_cast<int>(storage_.size()); }
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> storage_;
    std::vector<char*> pointers_;
};
#endif

// On Windows, standard output and error that are a console are written
// with WriteConsoleW from then on, so that UTF-8 text (a file or column
// name in Cyrillic, say) shows as such whatever the console's code page;
// redirected to a file or pipe they stay UTF-8 bytes.
void use_unicode_console();

}  // namespace tovanhost
