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
    const std::vector<std::string>& defaults = default_missing_texts();
    const Case cases[] = {
        {defaults, "NA", "2", kHostMissingValue, 0x4000000000000000},
        {defaults, "0.5", "", 0x3FE0000000000000, kHostMissingValue},
        {defaults, " NA ", "\tNA", kHostMissingValue, kHostMissingValue},
        {defaults, "   ", "NA\t ", kHostMissingValue, kHostMissingValue},
        {{"."}, " . ", "1", kHostMissingValue, 0x3FF0000000000000},
        // A spreadsheet's error values, in some of their languages.
        {defaults, "#N/A", "#DIV/0!", kHostMissingValue, kHostMissingValue},
        {defaults, " #NV ", "#WERT!", kHostMissingValue, kHostMissingValue},
        {defaults, "#Н/Д", "#ДЕЛ/0!", kHostMissingValue, kHostMissingValue},
        {defaults, "#¿NOMBRE?", "#N/B", kHostMissingValue, kHostMissingValue},
        {defaults, "#NULL!", "#N/D!", kHostMissingValue, kHostMissingValue},
        {defaults, "#NÚM!", "#ZERO!", kHostMissingValue, kHostMissingValue},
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

TEST(CheckRow, AMissingTextOfAnotherCaseOrWithTextAroundItOrNotChosenIsNoNumber)
{
    Columns columns;
    columns.width = 2;
    columns.index[0] = 0;
    columns.index[1] = 1;
    const MissingTexts defaults = default_missing_texts(), dot_only = std::vector<std::string>{"."};
    const struct {
        const char* cell;
        const MissingTexts& missing;
    } cases[] = {
        {"na", defaults}, {"N A", defaults}, {"NA1", defaults}, {"'NA'", defaults}, {"#n/a", defaults},
        {"#N/A!", defaults}, {"#DIV/0", defaults}, {"#", defaults}, {"N", defaults},
        // --no-default-na --na .: the defaults are texts like any other.
        {"", dot_only}, {"NA", dot_only}, {"#N/A", dot_only}, {"..", dot_only},
    };
    for (const auto& c : cases) {
        CsvRecord record;
        record.fields = {c.cell, "2"};
        record.first_line = record.last_line = 3;
        std::vector<double> args;
        const auto problem = check_row(record, columns, c.missing, args);
        ASSERT_TRUE(problem) << c.cell;
        EXPECT_NE(problem->find("is not a number"), std::string::npos) << *problem;
    }
}


// A column's name from the header is shown escaped, as the cell is.
TEST(CheckRow, TheColumnsNameAndTheCellAreShownEscaped)
{
    Columns columns;
    columns.width = 2;
    columns.index[0] = 0;
    columns.index[1] = 1;
    columns.name[0] = "\x1B]0;title\x07" "a";
    CsvRecord record;
    record.fields = {"x\x1B[31m", "2"};
    std::vector<double> args;
    const auto problem = check_row(record, columns, default_missing_texts(), args);
    ASSERT_TRUE(problem);
    EXPECT_EQ(*problem, "column \\x1B]0;title\\x07a: 'x\\x1B[31m' is not a number");
}

// How --a and --b find their columns.  Each case: the header (or first
// row), --a, --b, whether there is a header; then the columns found (from
// 0), or the start of the problem and whether it is the ambiguity of a
// name that is also another column's position.
TEST(FindColumns, NamesPositionsAndWhatIsRefused)
{
    const struct {
        std::vector<std::string> header;
        std::string a, b;
        bool has_header;
        size_t a_index, b_index;
        std::string problem;
        bool ambiguous;
    } cases[] = {
        {{"x", "a", "b"}, "a", "b", true, 1, 2, "", false},
        {{"x", " A ", "b"}, " a", "B ", true, 1, 2, "", false},
        {{"x", "y", "z"}, "3", "#1", true, 2, 0, "", false},
        {{"x", "y", "z"}, "1", "2", false, 0, 1, "", false},
        // A header naming the chosen column twice: which one is meant?
        {{"a", "b", "a"}, "a", "b", true, 0, 0, "the header row names more than one column a", false},
        {{"a", "b", " B"}, "a", "b", true, 0, 0, "the header row names more than one column b", false},
        // A name that is also another column's position, spaces around it or not.
        {{"x", "2", "1"}, "1", "#2", true, 0, 0, "--a 1 names column 3 and is also the position of column 1", true},
        {{"x", "2", "1"}, " 1", "#2", true, 0, 0, "--a  1 names column 3 and is also the position of column 1",
         true},
        {{"x", "2", "1"}, "#1", "2 ", true, 0, 1, "", false},  // name and position agree
        {{"x", "y"}, "a", "b", true, 0, 0, "the header row names no column a (its columns: x, y)", false},
        {{"x", "y"}, "#3", "b", true, 0, 0, "no column #3: positions go from #1 to #2", false},
        // Names from the input or the command line, escaped; at most 20 listed.
        {{"\x1B[2Jx", "b\xFF"}, "a\x07", "b", true, 0, 0,
         "the header row names no column a\\x07 (its columns: \\x1B[2Jx, b\\xFF);", false},
        {{"c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9", "c10", "c11", "c12", "c13", "c14", "c15", "c16",
          "c17", "c18", "c19", "c20", "c21", "c22"},
         "a", "b", true, 0, 0,
         "the header row names no column a (its columns: c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, c13, "
         "c14, c15, c16, c17, c18, c19, c20 and 2 more);",
         false},
    };
    for (const auto& c : cases) {
        CsvRecord header;
        header.fields = c.header;
        std::string problem;
        bool ambiguous = true;
        const auto columns = find_columns(header, c.a, c.b, c.has_header, ',', problem, ambiguous);
        const std::string label = "--a '" + c.a + "' --b '" + c.b + "'";
        if (c.problem.empty()) {
            ASSERT_TRUE(columns) << label << ": " << problem;
            EXPECT_EQ(columns->index[0], c.a_index) << label;
            EXPECT_EQ(columns->index[1], c.b_index) << label;
        } else {
            EXPECT_FALSE(columns) << label;
            EXPECT_EQ(problem.substr(0, c.problem.size()), c.problem) << label;
            EXPECT_EQ(problem.find('\x1B'), std::string::npos) << label;
            EXPECT_EQ(ambiguous, c.ambiguous) << label;
        }
    }
}

}  // namespace
}  // namespace tovanhost
