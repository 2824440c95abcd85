#include "hostkit/number_text.h"

#include <stdlib.h>

#include <charconv>

namespace hostkit {

std::string_view trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::optional<double> parse_number(std::string_view text)
{
    const std::string digits(trim(text));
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

std::string format_number(double value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

}  // namespace hostkit
