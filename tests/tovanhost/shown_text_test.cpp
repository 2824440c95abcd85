// Input text as error messages show it: escaped, and cut short.
#include <gtest/gtest.h>

#include <string>

#include "tovanhost/shown_text.h"

namespace tovanhost {
namespace {

TEST(ShownText, EscapesWhatATerminalWouldActOn)
{
    struct Case {
        std::string text, shown;
    };
    const Case cases[] = {
        {"abc 1.5e3", "abc 1.5e3"},
        {std::string("1\0" "2", 3), "1\\x002"},
        {"\x1B[31mred", "\\x1B[31mred"},
        {"tab\there\r\n", "tab\\there\\r\\n"},
        {"\x7F\x01", "\\x7F\\x01"},
        {"back\\slash", "back\\\\slash"},
        {"\xFF\xFE", "\\xFF\\xFE"},                                  // never UTF-8
        {"\xC3\xA9t\xC3\xA9 \xE2\x88\x9E", "\xC3\xA9t\xC3\xA9 \xE2\x88\x9E"},  // été ∞
        {"\xC3", "\\xC3"},                                           // cut short
        {"\xC0\xAF", "\\xC0\\xAF"},                                  // overlong '/'
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},                         // a surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},                // above U+10FFFF
    };
    for (const Case& c : cases)
        EXPECT_EQ(shown_text(c.text), c.shown) << c.shown;
}

TEST(ShownText, CutsLongTextShortAndSaysHowLongItWas)
{
    EXPECT_EQ(shown_text(std::string(40, 'x')), std::string(40, 'x'));
    EXPECT_EQ(shown_text(std::string(1000000, 'y')), std::string(40, 'y') + "... (1000000 bytes)");
    EXPECT_EQ(shown_text("abcdef", 3), "abc... (6 bytes)");
    // Never half a character: the two bytes of é do not fit in the third.
    EXPECT_EQ(shown_text("ab\xC3\xA9", 3), "ab... (4 bytes)");
}

}  // namespace
}  // namespace tovanhost
