// The CSV writer: a field is quoted exactly when it holds the delimiter,
// a quote, CR or LF (a lone CR included), and what it writes reads back.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "tovanhost/csv_reader.h"
#include "tovanhost/csv_writer.h"

namespace tovanhost {
namespace {

TEST(CsvWriter, QuotesAFieldExactlyWhenItMust)
{
    const struct {
        const char* field;
        char delimiter;
        const char* written;
    } cases[] = {
        {"plain", ',', "plain"},
        {"", ',', ""},
        {"a,b", ',', "\"a,b\""},
        {"a,b", ';', "a,b"},
        {"a;b", ';', "\"a;b\""},
        {"say \"hi\"", ',', "\"say \"\"hi\"\"\""},
        {"line\nbreak", ',', "\"line\nbreak\""},
        {"lone\rCR", ',', "\"lone\rCR\""},
        {"\r", ',', "\"\r\""},
        {"crlf\r\n", ',', "\"crlf\r\n\""},
        {"-2.5e-3", '-', "\"-2.5e-3\""},
        {"-2.5e-3", '.', "\"-2.5e-3\""},
        {"-2.5e-3", 'e', "\"-2.5e-3\""},
        {"tab\there", '\t', "\"tab\there\""},
    };
    for (const auto& c : cases) {
        std::string out;
        append_csv_field(out, c.field, c.delimiter);
        EXPECT_EQ(out, c.written) << c.field << " with " << c.delimiter;
    }
}

// The writer passes over eight bytes a step: a byte that makes a field
// quoted (or a TSV field escaped) is found wherever it stands in fields
// of 1 to 24 bytes, the last word overlapping the one before included.
TEST(CsvWriter, FindsASpecialByteAtEveryPosition)
{
    for (size_t length = 1; length <= 24; ++length)
        for (size_t at = 0; at < length; ++at) {
            for (const char special : {',', '"', '\n', '\r', ';'}) {
                std::string field(length, '7');
                field[at] = special;
                std::string out;
                append_csv_field(out, field, ';');
                const bool quoted = special != ',';
                EXPECT_EQ(out.front() == '"', quoted) << length << " " << at << " " << int(special);
            }
            for (const char special : {'\t', '\r', '\n'}) {
                std::string field(length, 'x');
                field[at] = special;
                std::string out;
                append_tsv_field(out, field);
                EXPECT_EQ(out.size(), length + 1) << length << " " << at << " " << int(special);
            }
        }
}

// A row of awkward fields, written and read back, for several delimiters.
TEST(CsvWriter, WritesRowsTheReaderReadsBack)
{
    const std::vector<std::string> row = {"", "x\ry", "\r", "end\r", "\"", "a,b;c-d.e", "\n\n", "1e-3"};
    for (char delimiter : {',', ';', '-', '.', 'e', '\t'}) {
        std::string text;
        append_csv_row(text, row, delimiter);
        append_csv_row(text, row, delimiter);
        const std::string path = testing::TempDir() + "csv_writer_test_" + std::to_string(delimiter) + ".csv";
        FILE* file = fopen(path.c_str(), "w+b");
        ASSERT_NE(file, nullptr) << path;
        fwrite(text.data(), 1, text.size(), file);
        rewind(file);
        CsvReadOptions options;
        options.delimiter = delimiter;
        CsvReader reader(file, options);
        CsvRecord record;
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(reader.next(record)) << delimiter;
            EXPECT_EQ(record.error, "") << delimiter;
            EXPECT_EQ(record.fields, row) << delimiter;
        }
        EXPECT_FALSE(reader.next(record));
        fclose(file);
        remove(path.c_str());
    }
}

}  // namespace
}  // namespace tovanhost
