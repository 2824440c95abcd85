// How the cells of a row become a call's arguments: a cell holding one of
// the missing-value texts, spaces and tabs around it or not, is passed as
// the host's missing value, whose bits a host writes as 0xFFFFD10000000000
// (the module refuses any NaN alike, so only the bits show which NaN was
// passed); every other cell is read as a number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bits.h"
#include "tovanhost/table_rows.h"

namespace tovanhost {
namespace {

constexpr uint64_t kHostMissingValue = 0xFFFFD10000000000;

struct Case {
    std::vector<std::string> missing;  // the --na texts
    std::string a, b;                  // the argument cells
    uint64_t a_bits, b_bits;           // what is passed for them
};

TEST(CheckRow, MissingTextsAreTheHostsMissingValueWithSpacesAroundThem)
{
    const std::vector<std::string> defaults = {"", "NA"};
    const Case cases[] = {
        {defaults, "NA", "2", kHostMissingValue, 0x4000000000000000},
        {defaults, "0.5", "", 0x3FE0000000000000, kHostMissingValue},
        {defaults, " NA ", "\tNA", kHostMissingValue, kHostMissingValue},
        {defaults, "   ", "NA\t ", kHostMissingValue, kHostMissingValue},
        {{"."}, " . ", "1", kHostMissingValue, 0x3FF0000000000000},
        // A NaN written as a number is that NaN, not a missing value.
        {defaults, "nan", " NA", 0x7FF8000000000000, kHostMissingValue},
    };
    Columns columns;
    columns.width = 3;
    columns.index[0] = 2;  // the argument columns out of order, around another one
    columns.index[1] = 0;
    for (const Case& c : cases) {
        CsvRecord record;
        record.fields = {c.b, "text", c.a};
        record.first_line = record.last_line = 2;
        std::vector<double> args;
        const auto problem = check_row(record, columns, c.missing, args);
        ASSERT_FALSE(problem) << '\'' << c.a << "', '" << c.b << "': " << *problem;
        ASSERT_EQ(args.size(), 2u);
        EXPECT_EQ(hex_bits(from_bits(c.a_bits)), hex_bits(args[0])) << '\'' << c.a << '\'';
        EXPECT_EQ(hex_bits(from_bits(c.b_bits)), hex_bits(args[1])) << '\'' << c.b << '\'';
    }
}

TEST(CheckRow, AMissingTextOfAnotherCaseOrWithTextAroundItIsNoNumber)
{
    Columns columns;
    columns.width = 2;
    columns.index[0] = 0;
    columns.index[1] = 1;
    for (const char* cell : {"na", "N A", "NA1", "'NA'"}) {
        CsvRecord record;
        record.fields = {cell, "2"};
        record.first_line = record.last_line = 3;
        std::vector<double> args;
        const auto problem = check_row(record, columns, {"", "NA"}, args);
        ASSERT_TRUE(problem) << cell;
        EXPECT_NE(problem->find("is not a number"), std::string::npos) << *problem;
    }
}

}  // namespace
}  // namespace tovanhost
