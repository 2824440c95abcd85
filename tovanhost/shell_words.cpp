/*
 * Quotes one word for the platform's shell; on POSIX a single quote ends the quoting, is escaped,
 * and reopens it.
 */
#include "tovanhost/shell_words.h"

namespace tovanhost {

std::string shell_quoted(std::string_view word)
{
#ifdef _WIN32
    return '"' + std::string(word) + '"';
#else
    std::string text = "'";
    for (const char c : word)
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
#endif
}

}  // namespace tovanhost
