/*
 * Splits a typed call into a name and trimmed argument texts: the name is the leading run of
 * letters, digits and underscores, and the arguments lie between the following '(' and the final
 * ')', cut at each comma.
 */
#include "tovanhost/call_text.h"

#include <stdexcept>

#include "tovanhost/number_text.h"

namespace tovanhost {

namespace {

bool name_start(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool name_char(char c)
{
    return name_start(c) || (c >= '0' && c <= '9');
}

}  // namespace

CallText parse_call_text(std::string_view text)
{
    const std::string_view call = trim(text);
    size_t end_of_name = 0;
    while (end_of_name < call.size() && name_char(call[end_of_name]))
        ++end_of_name;
    // A leading digit passes name_char but fails name_start, so 2X(1) is refused.
    if (end_of_name == 0 || !name_start(call[0]))
        throw std::invalid_argument("expected a function name, as in LOGBETA(2, 3)");

    const std::string_view rest = trim(call.substr(end_of_name));
    // The last ')' closes the list, so that nan(...) can stand as an argument.
    if (rest.empty() || rest.front() != '(' || rest.back() != ')')
        throw std::invalid_argument("expected the arguments in parentheses, as in LOGBETA(2, 3)");

    CallText parsed{std::string(call.substr(0, end_of_name)), {}};
    const std::string_view list = rest.substr(1, rest.size() - 2);
    // F( ) gives no arguments, but F(1,) gives two: "1" and an empty one.
    if (trim(list).empty())
        return parsed;
    size_t start = 0;
    for (;;) {
        const size_t comma = list.find(',', start);
        // At the last argument the length stays npos, so substr takes the rest.
        parsed.args.emplace_back(trim(list.substr(start, comma == std::string_view::npos ? comma : comma - start)));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return parsed;
}

}  // namespace tovanhost
