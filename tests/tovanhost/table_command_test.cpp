// tovanhost table run on small inputs, its output read back: every row
// as wide as the header whatever the delimiter, values and statuses
// included.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tovanhost/commands.h"
#include "tovanhost/csv_reader.h"
#include "tovanhost/csv_writer.h"

namespace tovanhost {
namespace {

using Rows = std::vector<std::vector<std::string>>;

struct TableRun {
    int status = -1;
    std::string output;
    std::string errors;
};

std::string temporary_path(const std::string& what)
{
    return testing::TempDir() + "table_command_test_" +
           testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + what;
}

// `input` as the file read; the options' inputs and output are the test's.
TableRun run(const std::string& input, TableOptions options)
{
    const std::string in = temporary_path("in"), out = temporary_path("out");
    FILE* file = fopen(in.c_str(), "wb");
    EXPECT_NE(file, nullptr) << in;
    if (file == nullptr)
        return {};
    fwrite(input.data(), 1, input.size(), file);
    fclose(file);
    options.inputs = {in};
    options.output = out;
    options.quiet = true;
    const HostOptions host{TOVANMOD_PATH, std::nan("")};
    std::ostringstream err;
    TableRun result;
    result.status = run_table(host, options, err);
    result.errors = err.str();
    if (FILE* written = fopen(out.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, written)) != 0)
            result.output.append(buffer, n);
        fclose(written);
    }
    remove(in.c_str());
    remove(out.c_str());
    return result;
}

// The records of `text` read with `delimiter`.
std::vector<CsvRecord> read_back(const std::string& text, char delimiter)
{
    const std::string path = temporary_path("back");
    FILE* file = fopen(path.c_str(), "w+b");
    EXPECT_NE(file, nullptr) << path;
    if (file == nullptr)
        return {};
    fwrite(text.data(), 1, text.size(), file);
    rewind(file);
    CsvReadOptions options;
    options.delimiter = delimiter;
    CsvReader reader(file, options);
    std::vector<CsvRecord> records;
    CsvRecord record;
    while (reader.next(record))
        records.push_back(record);
    fclose(file);
    remove(path.c_str());
    return records;
}

// Values, statuses, marks and error texts hold '-', '.', 'e', digits,
// letters, ':' and spaces: with any of them as the delimiter, each written
// field that holds it is quoted, and each row reads back as wide as the
// header, its values intact.
TEST(TableCommand, EveryRowAsWideAsTheHeaderForAnyDelimiter)
{
    const Rows rows = {{"a", "b", "note"},     {"2", "3", "x"},    {"-1", "2", "refused"},
                       {"1e-310", "2", "tiny"}, {"NA", "3", "na"}, {"abc", "2", "not a number"},
                       {"0.5", "120.25", ""},   {"2", "3"}};
    for (char delimiter : {',', '-', '.', 'e', 'a', 'n', '0', '2', ' ', ':', '\t'}) {
        std::string input;
        for (const auto& row : rows)
            append_csv_row(input, row, delimiter);
        TableOptions options;
        options.delimiter = delimiter;
        const TableRun result = run(input, options);
        EXPECT_EQ(result.status, 1) << delimiter << result.errors;
        const auto records = read_back(result.output, delimiter);
        ASSERT_EQ(records.size(), rows.size()) << delimiter << "\n" << result.output;
        for (const CsvRecord& record : records) {
            EXPECT_EQ(record.error, "") << delimiter << ": " << record.raw;
            EXPECT_EQ(record.fields.size(), 9u) << delimiter << ": " << record.raw;
        }
        EXPECT_EQ(records[1].fields[3], "-2.4849066497880004") << delimiter;
        EXPECT_EQ(records[2].fields[4], "120836") << delimiter;
        EXPECT_EQ(records[2].fields[5], "a") << delimiter;
        EXPECT_EQ(records[5].fields[4].rfind("error: line 6: column a: ", 0), 0u) << delimiter;
    }
}

// Tab-separated text has no quoting (a quote is text, and a tab, CR or
// LF a bad line's raw text holds is written escaped), where -d '\t' keeps
// CSV's; --ragged pads short rows and drops empty extra fields, and
// leaves a row whose extra fields hold text a bad line.  Each case: the
// input, the options, the rows written after the header, the status.
TEST(TableCommand, TabSeparatedTextAndRaggedRows)
{
    enum Mode { csv, tab_delimited_csv, tsv, ragged, tsv_ragged };
    const struct {
        const char* input;
        Mode mode;
        const char* rows;
        int status;
    } cases[] = {
        {"a\tb\tnote\n2\t3\t5\" screen\n", tsv, "2\t3\t5\" screen\t-2.4849066497880004\t0\t\n", 0},
        {"a\tb\n\"2\t3\n", tsv, "\"2\t3\t\terror: line 2: column a: '\"2' is not a number\t\n", 1},
        {"a\tb\tnote\n2\t3\t5\" screen\n", tab_delimited_csv,
         "\"2\t3\t5\"\" screen\"\t\t\t\terror: line 2: a quote inside a field that does not start with one\t\n", 1},
        {"a\tb\n2\t3\tx\n", tsv, "2\\t3\\tx\t\t\terror: line 2: 3 fields where the header has 2\t\n", 1},
        {"a\tb\n2\t3\r\r\n", tsv, "2\t3\\r\t\terror: line 2: column b: '3\\r' is not a number\t\n", 1},
        {"a,b,c\n2,3\n", csv, "2,3,,,error: line 2: 2 fields where the header has 3,\n", 1},
        {"a,b,c\n2,3\n", ragged, "2,3,,-2.4849066497880004,0,\n", 0},
        {"a,b\n2,3,,\n", ragged, "2,3,-2.4849066497880004,0,\n", 0},
        {"a,b\n2,3,x\n", ragged, "\"2,3,x\",,,error: line 2: 3 fields where the header has 2,\n", 1},
        {"a\tb\tc\td\n2\t3\n2\t3\t\t\t\t\n", tsv_ragged,
         "2\t3\t\t\t-2.4849066497880004\t0\t\n2\t3\t\t\t-2.4849066497880004\t0\t\n", 0},
    };
    for (const auto& c : cases) {
        TableOptions options;
        options.functions = {"LOGBETA"};
        options.delimiter = c.mode == csv || c.mode == ragged ? ',' : '\t';
        options.form = c.mode == tsv || c.mode == tsv_ragged ? TextForm::tsv : TextForm::csv;
        options.ragged = c.mode == ragged || c.mode == tsv_ragged;
        const TableRun result = run(c.input, options);
        EXPECT_EQ(result.status, c.status) << c.input << result.errors;
        const size_t header_end = result.output.find('\n');
        ASSERT_NE(header_end, std::string::npos) << c.input;
        EXPECT_EQ(result.output.substr(header_end + 1), c.rows) << c.input;
    }
}

// The output starts as the input did: its byte order mark, with a header
// row or without; and each appended column has a name of its own, the
// function's name taking a suffix when NAME, NAME_status or NAME_marked
// is a column already.  Each case: the input, whether it has a header,
// and the start of the output.
TEST(TableCommand, ByteOrderMarkAndAppendedNames)
{
    const struct {
        const char* input;
        bool header;
        const char* start;
    } cases[] = {
        {"\xEF\xBB\xBF" "a,b\n2,3\n", true, "\xEF\xBB\xBF" "a,b,BETA,BETA_status,BETA_marked\n2,3,0.0833"},
        {"\xEF\xBB\xBF" "2,3\n", false, "\xEF\xBB\xBF" "2,3,0.0833"},
        {"2,3\n", false, "2,3,0.0833"},
        {"a,b,BETA\n2,3,x\n", true, "a,b,BETA,BETA_2,BETA_2_status,BETA_2_marked\n"},
        {"a,b,BETA_status\n2,3,x\n", true, "a,b,BETA_status,BETA_2,BETA_2_status,BETA_2_marked\n"},
        {"a,b,BETA_marked\n2,3,x\n", true, "a,b,BETA_marked,BETA_2,BETA_2_status,BETA_2_marked\n"},
        {"a,b,BETA_marked,BETA_2\n2,3,x,y\n", true,
         "a,b,BETA_marked,BETA_2,BETA_3,BETA_3_status,BETA_3_marked\n"},
        // Another spelling is another name: an argument column is often so named.
        {"a,b,beta_marked\n2,3,x\n", true, "a,b,beta_marked,BETA,BETA_status,BETA_marked\n"},
    };
    for (const auto& c : cases) {
        TableOptions options;
        options.functions = {"BETA"};
        options.header = c.header;
        if (!c.header) {
            options.a_column = "1";
            options.b_column = "2";
        }
        const TableRun result = run(c.input, options);
        EXPECT_EQ(result.status, 0) << c.input << result.errors;
        EXPECT_EQ(result.output.substr(0, strlen(c.start)), c.start) << c.input;
    }
}

}  // namespace
}  // namespace tovanhost
