// The program's text at its edges on Windows: its arguments, and what it
// shows on a console.  Inside, text is UTF-8 everywhere (file names go
// through hostkit/utf8_paths.h).  Elsewhere both are UTF-8 already and
// these do nothing.
#pragma once

#include <string>
#include <vector>

namespace tovanhost {

// The command line as UTF-8: on Windows read again as UTF-16 (the CRT's
// own argv is in the ANSI code page, where a name outside it turns into
// '?'), split by the same CRT rules; elsewhere argv itself.  argc and
// argv are replaced; they stay valid while this object lives.
class Utf8Args {
public:
    Utf8Args(int& argc, char**& argv);

private:
    std::vector<std::string> storage_;
    std::vector<char*> pointers_;
};

// On Windows, standard output and error that are a console are written
// with WriteConsoleW from then on, so that UTF-8 text (a file or column
// name in Cyrillic, say) shows as such whatever the console's code page;
// redirected to a file or pipe they stay UTF-8 bytes.
void use_unicode_console();

}  // namespace tovanhost
