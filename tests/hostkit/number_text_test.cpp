// Numbers in and out of tovanhost: correctly rounded in, shortest
// round-trip out, and the special values by their names.
#include <gtest/gtest.h>
#include <math.h>

#include <limits>
#include <random>

#include "support/bits.h"
#include "hostkit/number_text.h"

namespace hostkit {
namespace {

// Parses text the test expects to be a number; if parsing fails, the EXPECT records the failure
// with the text, and 0.0 is returned so the caller's own checks can still run.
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
    // 0x1.8p-2 is 1.5 × 2^-2 = 0.375, which a double holds exactly.
    EXPECT_BITS_EQ(0.375, parsed("0x1.8p-2"));
    // Halfway between 1 and the next double, then just above it.
    EXPECT_BITS_EQ(1.0, parsed("1.00000000000000011102230246251565404236316680908203125"));
    // The exact halfway value ties to the even significand, which is 1.0. The trailing 6 puts this
    // one just above halfway, so only a parser that weighs every digit returns next_up(1.0).
    EXPECT_BITS_EQ(next_up(1.0), parsed("1.00000000000000011102230246251565404236316680908203126"));
    // 5e-324 rounds to the smallest subnormal, whose exact value starts 4.94e-324.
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
    // The value is still zero, so the sign must survive the exponent.
    EXPECT_TRUE(signbit(parsed("-0.0e10")));
    EXPECT_FALSE(signbit(parsed("0")));
}

TEST(ParseNumber, RoundsOutOfRangeValuesToWhatTheyName)
{
    // 1e400 is above the largest double (about 1.8e308) and rounds to infinity. -1e-400 is below
    // the smallest subnormal and rounds to zero, keeping its minus sign.
    EXPECT_BITS_EQ(std::numeric_limits<double>::infinity(), parsed("1e400"));
    EXPECT_BITS_EQ(-0.0, parsed("-1e-400"));
}

TEST(ParseNumber, AllowsSpacesAroundButNothingElse)
{
    EXPECT_BITS_EQ(2.5, parsed(" \t2.5 "));
    // A tab around the number is allowed but a leading newline is not, and partial forms such as
    // "1e", "0x", "in" or "nan(" are refused rather than read up to their prefix.
    for (const char* text : {"", " ", "1e", "1.5x", "x1", "0x", "1 2", "--1", "1,5", "\n1", "in", "nan(", "1e+"})
        EXPECT_FALSE(parse_number(text).has_value()) << "'" << text << "'";
    // A C string would end at the NUL after "1". The length of 3 makes the parser see all three
    // bytes and refuse them.
    EXPECT_FALSE(parse_number(std::string_view("1\0" "2", 3)).has_value());
}

TEST(ParseNumber, TakesANanPayloadOfLettersDigitsAndUnderscoresOnly)
{
    // The same on every platform, whatever its strtod lets through.
    for (const char* text : {"nan()", "NaN(123)", "-nan(0x1F)", "nan(abc_12)"})
        EXPECT_TRUE(isnan(parsed(text))) << text;
    // Each of these has a space, sign, point or stray bracket in the payload, or text outside it.
    for (const char* text : {"nan(1 2)", "nan(-1)", "nan(1.5)", "nan(()", "nan(1", "nan(1)x", "nan)"})
        EXPECT_FALSE(parse_number(text).has_value()) << "'" << text << "'";
}

TEST(FormatNumber, WritesTheShortestTextThatReadsBack)
{
    // This one needs all 17 significant digits to read back, π needs 16, and 0.1 needs one.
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
    // A fixed seed makes any failing pattern come back on every run.
    std::mt19937_64 random(20261214);
    for (int i = 0; i < 100000; ++i) {
        // Every exponent and both signs come up, subnormals included. Infinities and NaNs are
        // skipped because their named forms are checked above.
        const double x = from_bits(random());
        if (!isfinite(x))
            continue;
        const std::string text = format_number(x);
        // Comparing bits rather than values tells -0 from +0.
        ASSERT_EQ(bits(parsed(text.c_str())), bits(x)) << text;
    }
}

}  // namespace
}  // namespace hostkit
