// A function call as typed on the command line: NAME(arg, arg, ...).
// Arguments are numbers, not expressions; they are split at commas.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovanhost {

struct CallText {
    std::string name;
    std::vector<std::string> args;  // each trimmed of spaces and tabs
};

// Throws std::invalid_argument saying what is wrong with `text`.
CallText parse_call_text(std::string_view text);

}  // namespace tovanhost
