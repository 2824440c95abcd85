// Numbers in and out of tovanhost: correctly rounded in, shortest
// round-trip out, and the special values by their names.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <limits>
#include <random>

#include "support/bits.h"
#include "tovanhost/number_text.h"

namespace tovanhost {
namespace {

double parsed(const char* text)
{
    const auto value = parse_number(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(0.0);
}

TEST(ParseNumber, ReadsDecimalAndHexadecimalCorrectlyRounded)
{
    EXPECT_BITS_EQ(0.1, parsed("0.1"));
    EXPECT_BITS_EQ(2.0, parsed("+2"));
    EXPECT_BITS_EQ(0.375, parsed("0x1.8p-2"));
    // Halfway between 1 and the next double, then just above it.
    EXPECT_BITS_EQ(1.0, parsed("1.00000000000000011102230246251565404236316680908203125"));
    EXPECT_BITS_EQ(next_up(1.0), parsed("1.00000000000000011102230246251565404236316680908203126"));
    EXPECT_BITS_EQ(4.9406564584124654e-324, parsed("5e-324"));
}

TEST(ParseNumber, ReadsTheNamedValuesInAnySpelling)
{
    const double inf = std::numeric_limits<double>::infinity();
    for (const char* text : {"inf", "INF", "+inf", "Infinity", "+INFINITY"})
        EXPECT_BITS_EQ(inf, parsed(text)) << text;
    for (const char* text : {"-inf", "-Infinity"})
        EXPECT_BITS_EQ(-inf, parsed(text)) << text;
    for (const char* text : {"nan", "NaN", "-nan", "NAN(123)"})
        EXPECT_TRUE(isnan(parsed(text))) << text;
    EXPECT_TRUE(signbit(parsed("-0")));
    EXPECT_TRUE(signbit(parsed("-0.0e10")));
    EXPECT_FALSE(signbit(parsed("0")));
}

TEST(ParseNumber, RoundsOutOfRangeValuesToWhatTheyName)
{
    EXPECT_BITS_EQ(std::numeric_limits<double>::infinity(), parsed("1e400"));
    EXPECT_BITS_EQ(-0.0, parsed("-1e-400"));
}

TEST(ParseNumber, AllowsSpacesAroundButNothingElse)
{
    EXPECT_BITS_EQ(2.5, parsed(" \t2.5 "));
    for (const char* text : {"", " ", "1e", "1.5x", "x1", "0x", "1 2", "--1", "1,5", "\n1", "in", "nan(", "1e+"})
        EXPECT_FALSE(parse_number(text).has_value()) << "'" << text << "'";
    EXPECT_FALSE(parse_number(std::string_view("1\0" "2", 3)).has_value());
}

TEST(ParseNumber, TakesANanPayloadOfLettersDigitsAndUnderscoresOnly)
{
    // The same on every platform, whatever its strtod lets through.
    for (const char* text : {"nan()", "NaN(123)", "-nan(0x1F)", "nan(abc_12)"})
        EXPECT_TRUE(isnan(parsed(text))) << text;
    for (const char* text : {"nan(1 2)", "nan(-1)", "nan(1.5)", "nan(()", "nan(1", "nan(1)x", "nan)"})
        EXPECT_FALSE(parse_number(text).has_value()) << "'" << text << "'";
}

// Decimal text is read by fast_float, the rest by strtod: the hard cases
// of decimal reading give the correctly rounded double, by its bits (the
// same on every platform, whatever its strtod), and agree with strtod.
const struct {
    const char* text;
    uint64_t bits;
} kHardDecimalCases[] = {
    {"2.2250738585072011e-308", 0x000FFFFFFFFFFFFF},  // largest subnormal, the famous hang
    {"2.2250738585072012e-308", 0x0010000000000000},  // smallest normal
    {"4.9406564584124654e-324", 0x0000000000000001},
    {"2.4703282292062327e-324", 0x0000000000000000},  // just below half the smallest subnormal
    {"2.4703282292062328e-324", 0x0000000000000001},  // just above it
    {"1.7976931348623157e308", 0x7FEFFFFFFFFFFFFF},
    {"1.7976931348623158e308", 0x7FEFFFFFFFFFFFFF},
    {"1.7976931348623159e308", 0x7FF0000000000000},   // past the largest: infinity
    {"9007199254740993", 0x4340000000000000},         // 2^53 + 1: a tie, to even
    {"9007199254740995", 0x4340000000000002},         // 2^53 + 3: a tie, to even (up)
    {"1e23", 0x44B52D02C7E14AF6},
    {"8.98846567431158e307", 0x7FE0000000000000},      // 2^1023
    {"7.2057594037927933e16", 0x4370000000000000},
    {"0.1000000000000000055511151231257827021181583404541015625", 0x3FB999999999999A},
    {"1.00000000000000011102230246251565404236316680908203125", 0x3FF0000000000000},
    {"1.000000000000000111022302462515654042363166809082031250000000000001", 0x3FF0000000000001},
    {"123456789012345678901234567890", 0x45F8EE90FF6C373E},
    {".5", 0x3FE0000000000000},
    {"5.", 0x4014000000000000},
    {"-0.0", 0x8000000000000000},
    {"00000.00001e5", 0x3FF0000000000000},
    {"1E5", 0x40F86A0000000000},
    {"1e+5", 0x40F86A0000000000},
    {"0.000001e-320", 0x0000000000000000},
    {"-1e-400", 0x8000000000000000},
    {"1e400", 0x7FF0000000000000},
};

TEST(ParseNumber, ReadsHardDecimalCasesToTheCorrectlyRoundedBits)
{
    for (const auto& c : kHardDecimalCases) {
        EXPECT_EQ(bits(parsed(c.text)), c.bits) << c.text;
        EXPECT_EQ(bits(parsed(c.text)), bits(strtod(c.text, nullptr))) << c.text << ": strtod reads otherwise";
    }
}

// Random doubles written as the shortest text, with 17 digits, and with
// 25 digits (beyond any double's, so that most are not halfway cases):
// each reads as strtod reads it, and the first two read back exactly.
TEST(ParseNumber, ReadsRandomDecimalsAsStrtodDoes)
{
    std::mt19937_64 random(20261215);
    for (int i = 0; i < 100000; ++i) {
        const double x = from_bits(random());
        if (!isfinite(x))
            continue;
        char seventeen[64], long_text[64];
        snprintf(seventeen, sizeof seventeen, "%.17g", x);
        snprintf(long_text, sizeof long_text, "%.25e", x);
        for (const std::string& text : {format_number(x), std::string(seventeen), std::string(long_text)})
            ASSERT_EQ(bits(parsed(text.c_str())), bits(strtod(text.c_str(), nullptr))) << text;
        ASSERT_EQ(bits(parsed(seventeen)), bits(x)) << seventeen;
    }
}

// A decimal comma reads the same digits to the same bits: the hard cases
// and random doubles in each form, with ',' where '.' was.
TEST(ParseNumber, ReadsADecimalCommaToTheSameBits)
{
    auto with_comma = [](std::string text) {
        std::replace(text.begin(), text.end(), '.', ',');
        return text;
    };
    for (const auto& c : kHardDecimalCases) {
        const auto value = parse_number(with_comma(c.text), ',');
        ASSERT_TRUE(value.has_value()) << with_comma(c.text);
        EXPECT_EQ(bits(*value), c.bits) << with_comma(c.text);
    }
    // Longer than the reader's copy on the stack.
    const std::string long_text = "0." + std::string(200, '0') + "1e200";
    EXPECT_EQ(bits(parse_number(with_comma(long_text), ',').value_or(0)), bits(parsed(long_text.c_str())));
    std::mt19937_64 random(20261216);
    for (int i = 0; i < 20000; ++i) {
        const double x = from_bits(random());
        char long_form[64];
        snprintf(long_form, sizeof long_form, "%.25e", x);
        for (const std::string& text : {format_number(x), std::string(long_form)}) {
            const auto value = parse_number(with_comma(text), ',');
            ASSERT_TRUE(value.has_value()) << with_comma(text);
            ASSERT_EQ(bits(*value), bits(parsed(text.c_str()))) << with_comma(text);
        }
    }
}

TEST(ParseNumber, WithADecimalCommaRefusesPointsAndThousandsSeparators)
{
    for (const char* text : {"0.5", "1.234,5", "1,2,3", ",", "1 234,5", "1e3,5", "+-1,5", "-+1,5", "+,", "1,5 x"})
        EXPECT_FALSE(parse_number(text, ',').has_value()) << text;
    // A sign, and the forms without a comma, read as with a '.'.
    for (const char* text : {"+2,5", " -2,5e-1 ", "+inf", "nan", "0x1p-2", "7"})
        EXPECT_TRUE(parse_number(text, ',').has_value()) << text;
    const struct {
        const char* text;
        char mark;
        const char* why;
    } problems[] = {
        {"0.5", ',', "with --decimal-comma a '.' is not read, as it may separate thousands (1.234,5)"},
        {"1.234,5", ',', "thousands separators ('.') are not read"},
        {"-1 234 567,5", ',', "thousands separators (a space) are not read"},
        {"1\xE2\x80\xAF" "234,5", ',', "thousands separators (a narrow no-break space) are not read"},
        {"1'234.5", '.', "thousands separators (an apostrophe) are not read"},
        {"1,234,567.5", '.', "thousands separators (',') are not read"},
        {"0,5", '.', "a decimal comma is read with --decimal-comma (and a delimiter other than ',')"},
        {"nan(1 2)", '.', ""},
        {"abc", ',', ""},
    };
    for (const auto& p : problems)
        EXPECT_EQ(number_problem(p.text, p.mark), p.why) << p.text;
}

TEST(FormatNumber, WritesTheShortestTextThatReadsBack)
{
    EXPECT_EQ(format_number(-2.4849066497880004), "-2.4849066497880004");
    EXPECT_EQ(format_number(3.141592653589793), "3.141592653589793");
    EXPECT_EQ(format_number(0.1), "0.1");
    EXPECT_EQ(format_number(-0.0), "-0");
    EXPECT_EQ(format_number(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(format_number(-std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_EQ(format_number(std::numeric_limits<double>::quiet_NaN()), "nan");
}

TEST(FormatNumber, ReadsBackToTheSameBitsForAnyFiniteDouble)
{
    std::mt19937_64 random(20261214);
    for (int i = 0; i < 100000; ++i) {
        const double x = from_bits(random());
        if (!isfinite(x))
            continue;
        const std::string text = format_number(x);
        ASSERT_EQ(bits(parsed(text.c_str())), bits(x)) << text;
    }
}

}  // namespace
}  // namespace tovanhost
