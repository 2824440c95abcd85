// Doubles to and from text, exactly: text is read with strtod (correctly
// rounded) and written as the shortest text that reads back the same.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovanhost {

// The whole of `text`, less surrounding spaces and tabs, as a decimal or
// hexadecimal number, inf, infinity or nan (any case, optional sign);
// nothing when anything else is there.  Out-of-range values round to
// what they name: 1e400 reads as inf, 1e-400 as 0.
std::optional<double> parse_number(std::string_view text);

// The same with `decimal_mark` (',' or '.') as the decimal separator.
// With ',', a '.' is refused rather than read: in an export whose
// numbers have a decimal comma, "1.234" most likely means 1234.  A
// number with a comma is decimal text, read by the same correctly
// rounded reader with ',' as its mark; one without reads as above.
std::optional<double> parse_number(std::string_view text, char decimal_mark);

// Why `text`, which parse_number refused, is not a number, when its form
// says more than that: a decimal comma without --decimal-comma, a '.'
// with it, or a thousands separator (',', '.', a space, a no-break
// space, a quote); empty otherwise.
std::string number_problem(std::string_view text, char decimal_mark);

// Whether fields separated by `delimiter` cannot hold numbers with a
// decimal comma: ',' cuts them in two, and '.' is what they refuse.
bool cuts_decimal_comma_numbers(char delimiter);

// Shortest round-trip text: "-2.4849066497880004", "inf", "-0", "nan".
std::string format_number(double value);

// `text` less leading and trailing spaces and tabs.
std::string_view trim(std::string_view text);

}  // namespace tovanhost
