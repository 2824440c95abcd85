#include "tovanhost/number_text.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <charconv>

#include <fast_float/fast_float.h>

namespace tovanhost {

// By hand: find_first_not_of looks each byte up in its set of two with
// a call, and every field read goes through here.
std::string_view trim(std::string_view text)
{
    size_t first = 0;
    size_t last = text.size();
    while (first != last && (text[first] == ' ' || text[first] == '\t'))
        ++first;
    while (last != first && (text[last - 1] == ' ' || text[last - 1] == '\t'))
        --last;
    return text.substr(first, last - first);
}

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Plain decimal text, [sign]digits[mark digits][e[sign]digits] with
// `decimal_mark` ('.' or ','), read by fast_float, which rounds
// correctly as strtod does, is several times faster, and takes the mark
// as its own option; nothing when the text is anything else (a
// hexadecimal number, inf, nan), which strtod reads.  fast_float rounds
// to nearest whatever the thread's rounding direction, as strtod does
// under the default one: numbers are read before the host's setting is
// put in force for the calls.
std::optional<double> parse_decimal(std::string_view text, char decimal_mark)
{
    if (text.empty())
        return std::nullopt;
    const bool plus = text[0] == '+';
    const size_t sign = plus || text[0] == '-' ? 1 : 0;
    if (text.size() == sign || !(is_digit(text[sign]) || text[sign] == decimal_mark))
        return std::nullopt;
    // This fast_float takes no leading '+', which changes no digit.
    const char* const first = text.data() + (plus ? 1 : 0);
    const char* const last = text.data() + text.size();
    double value;
    const auto result = fast_float::from_chars_advanced(
        first, last, value, fast_float::parse_options(fast_float::chars_format::general, decimal_mark));
    if (result.ec != std::errc() || result.ptr != last)
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<double> parse_number(std::string_view text)
{
    const std::string_view trimmed = trim(text);
    if (const auto value = parse_decimal(trimmed, '.'))
        return value;
    const std::string digits(trimmed);
    // strtod would skip leading white space of its own, and takes a
    // string that ends at its first zero byte.
    if (digits.empty() || digits.find('\0') != std::string::npos || digits.front() == '\n' ||
        digits.front() == '\r' || digits.front() == '\v' || digits.front() == '\f')
        return std::nullopt;
    // A NaN may carry n-char-sequence in parentheses, letters, digits and
    // underscores only; C runtimes differ in what else they let through
    // (one on Windows reads "nan(1 2)" as a NaN), so it is checked here.
    {
        const size_t sign = digits[0] == '+' || digits[0] == '-' ? 1 : 0;
        if (digits.size() > sign + 3 && (digits[sign] | 0x20) == 'n' && (digits[sign + 1] | 0x20) == 'a' &&
            (digits[sign + 2] | 0x20) == 'n' && digits[sign + 3] == '(') {
            if (digits.back() != ')')
                return std::nullopt;
            for (size_t i = sign + 4; i + 1 < digits.size(); ++i) {
                const char c = digits[i];
                if (!((c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_'))
                    return std::nullopt;
            }
        }
    }
    char* end = nullptr;
    // ERANGE is ignored: strtod's overflow and underflow results are the
    // correctly rounded values.
    const double value = strtod(digits.c_str(), &end);
    if (end != digits.c_str() + digits.size())
        return std::nullopt;
    return value;
}

std::optional<double> parse_number(std::string_view text, char decimal_mark)
{
    if (decimal_mark == '.')
        return parse_number(text);
    const std::string_view trimmed = trim(text);
    if (trimmed.find('.') != std::string_view::npos)
        return std::nullopt;
    const size_t comma = trimmed.find(',');
    if (comma == std::string_view::npos)
        return parse_number(trimmed);
    return parse_decimal(trimmed, ',');
}

namespace {

// The thousands separators of a decimal number `text` would be without
// them: each of those in use that stands between two digits.
std::string thousands_separators(std::string_view text, char decimal_mark)
{
    const size_t sign = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (text.size() <= sign || !is_digit(text[sign]))
        return {};
    std::string without(text);
    static const char* const kSeparators[][2] = {
        {",", "','"}, {".", "'.'"}, {" ", "a space"}, {"\xC2\xA0", "a no-break space"},
        {"\xE2\x80\xAF", "a narrow no-break space"}, {"'", "an apostrophe"}};
    std::string found;
    for (const auto& separator : kSeparators) {
        const std::string_view mark = separator[0];
        if (mark.size() == 1 && mark[0] == decimal_mark)
            continue;
        for (size_t at = text.find(mark); at != std::string_view::npos; at = text.find(mark, at + 1))
            if (at > 0 && is_digit(text[at - 1]) && at + mark.size() < text.size() && is_digit(text[at + mark.size()])) {
                found += (found.empty() ? "" : ", ") + std::string(separator[1]);
                for (size_t cut = without.find(mark); cut != std::string::npos; cut = without.find(mark, cut))
                    without.erase(cut, mark.size());
                break;
            }
    }
    return parse_number(without, decimal_mark) ? found : std::string();
}

}  // namespace

bool cuts_decimal_comma_numbers(char delimiter)
{
    return delimiter == ',' || delimiter == '.';
}

std::string number_problem(std::string_view text, char decimal_mark)
{
    const std::string_view trimmed = trim(text);
    const char other = decimal_mark == ',' ? '.' : ',';
    const size_t count_other = static_cast<size_t>(std::count(trimmed.begin(), trimmed.end(), other));
    const size_t count_mark = static_cast<size_t>(std::count(trimmed.begin(), trimmed.end(), decimal_mark));
    // One '.' or one ',' alone is a decimal mark of the other convention.
    if (count_other == 1 && count_mark == 0 && parse_number(trimmed, other)) {
        if (decimal_mark == ',')
            return "with --decimal-comma a '.' is not read, as it may separate thousands (1.234,5)";
        return "a decimal comma is read with --decimal-comma (and a delimiter other than ',')";
    }
    const std::string separators = thousands_separators(trimmed, decimal_mark);
    if (!separators.empty())
        return "thousands separators (" + separators + ") are not read";
    return {};
}

std::string format_number(double value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

}  // namespace tovanhost
