// The CSV reader: RFC 4180 records, line numbers, and recovery after a
// malformed record.
#include <gtest/gtest.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#if defined(_WIN32)
#include <process.h>
#define process_id _getpid
#else
#include <unistd.h>
#define process_id getpid
#endif

#include <string>
#include <vector>

#include "tovanhost/csv_reader.h"

namespace tovanhost {
namespace {

using Fields = std::vector<std::string>;

// Every record of `text`, read back from a file.
std::vector<CsvRecord> read_all(const std::string& text, size_t max_record_bytes = CsvReadOptions::kDefaultMaxRecordBytes,
                                char delimiter = ',')
{
    // One file per test and process: CTest runs tests side by side, and two
    // copies of this program may run at once.
    const std::string path = testing::TempDir() + "csv_reader_test_" + std::to_string(process_id()) + "_" +
                             testing::UnitTest::GetInstance()->current_test_info()->name() + ".csv";
    FILE* file = fopen(path.c_str(), "w+b");
    if (file == nullptr) {
        ADD_FAILURE() << "cannot create " << path;
        return {};
    }
    fwrite(text.data(), 1, text.size(), file);
    rewind(file);
    CsvReadOptions options;
    options.max_record_bytes = max_record_bytes;
    options.delimiter = delimiter;
    CsvReader reader(file, options);
    std::vector<CsvRecord> records;
    CsvRecord record;
    while (reader.next(record))
        records.push_back(record);
    EXPECT_FALSE(reader.read_failed());
    fclose(file);
    remove(path.c_str());
    return records;
}

TEST(CsvReader, ReadsPlainAndQuotedFields)
{
    const auto records = read_all("a,b,c\n1,\"x, \"\"y\"\"\",\"\"\n");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].fields, (Fields{"a", "b", "c"}));
    EXPECT_EQ(records[1].fields, (Fields{"1", "x, \"y\"", ""}));
    EXPECT_TRUE(records[1].error.empty());
}

TEST(CsvReader, KeepsLineBreaksInsideQuotesAndCountsLines)
{
    const auto records = read_all("h\r\n\"two\r\nlines\"\r\nlast");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].fields, (Fields{"h"}));
    EXPECT_EQ(records[1].fields, (Fields{"two\r\nlines"}));
    EXPECT_EQ(records[1].first_line, 2u);
    EXPECT_EQ(records[1].last_line, 3u);
    EXPECT_EQ(records[2].fields, (Fields{"last"}));
    EXPECT_EQ(records[2].first_line, 4u);
}

// Lines end as the first one does: LF, CR LF, or CR alone (a
// spreadsheet's "Macintosh" CSV).  The same records from each, line
// numbers and blank lines included, read one by one and in runs of lines;
// the break of another kind is data, outside quotes as inside.
TEST(CsvReader, ReadsEveryLineEndAsTheFirstLineEnds)
{
    const struct {
        const char* end;
        const char* other;  // a break that is data where lines end with `end`
    } cases[] = {{"\n", "\r"}, {"\r\n", "\r"}, {"\r", "\n"}};
    for (const auto& c : cases) {
        const std::string e = c.end, o = c.other;
        const std::string text = "\"h" + e + "1\",h2" + e + "1,\"two" + e + "lines\"" + e + e + "x" + o + "y,3" + e + "last";
        const std::vector<std::string> expected = {
            "1-2 h" + e + "1|h2", "3-4 1|two" + e + "lines", "5-5 ", "6-6 x" + o + "y|3", "7-7 last"};
        for (const bool runs : {false, true}) {
            const std::string path = testing::TempDir() + "csv_reader_test_" + std::to_string(process_id()) + "_ends.csv";
            FILE* file = fopen(path.c_str(), "w+b");
            ASSERT_NE(file, nullptr) << path;
            fwrite(text.data(), 1, text.size(), file);
            rewind(file);
            CsvReadOptions options;
            options.splitting = runs ? FieldSplitting::later : FieldSplitting::at_once;
            CsvReader reader(file, options);
            std::vector<CsvRecord> records(1), run;
            std::vector<std::string> got;
            std::string lines;
            unsigned long first_line = 0;
            auto add = [&](CsvRecord& record) {
                complete_fields(record, ',');
                std::string shown = std::to_string(record.first_line) + "-" + std::to_string(record.last_line) + " ";
                for (size_t i = 0; i < record.fields.size(); ++i)
                    shown += (i != 0 ? "|" : "") + record.fields[i];
                got.push_back(shown);
                EXPECT_EQ(record.error, "") << shown;
            };
            for (;;) {
                if (runs && reader.next_lines(lines, first_line, 4096)) {
                    const size_t n = records_of_lines(lines, first_line, run);
                    for (size_t i = 0; i < n; ++i)
                        add(run[i]);
                } else if (reader.next(records[0])) {
                    if (!runs || !records[0].blank)
                        add(records[0]);
                } else {
                    break;
                }
            }
            fclose(file);
            remove(path.c_str());
            std::vector<std::string> want = expected;
            if (runs)
                want.erase(want.begin() + 2);  // blank lines are left out of runs
            EXPECT_EQ(got, want) << "lines ending " << (e == "\n" ? "LF" : e == "\r" ? "CR" : "CR LF") << (runs ? ", in runs" : "");
            EXPECT_EQ(reader.line_end(), e);
        }
    }
}

// A first line sep=X sets the delimiter and is no record; anything else
// on that line makes it a record like any other.
TEST(CsvReader, TakesTheDelimiterFromAFirstLineSep)
{
    const struct {
        std::string text;
        char delimiter;  // in use after the first record
        bool named;
        std::vector<std::string> first;  // the first record's fields
        unsigned long line;              // and its line
    } cases[] = {
        {"sep=;\na;b,c\n", ';', true, {"a", "b,c"}, 2},
        {"sep=|\r\na|b\r\n", '|', true, {"a", "b"}, 2},
        {"SEP=\t\ra\tb\r", '\t', true, {"a", "b"}, 2},
        {"\xEF\xBB\xBFsep=;\na;b\n", ';', true, {"a", "b"}, 2},
        {"sep=;x\na;b\n", ',', false, {"sep=;x"}, 1},
        {"a,sep=;\n", ',', false, {"a", "sep=;"}, 1},
        {"sep=\na\n", ',', false, {"sep="}, 1},
    };
    for (const auto& c : cases) {
        const std::string path = testing::TempDir() + "csv_reader_test_" + std::to_string(process_id()) + "_sep.csv";
        FILE* file = fopen(path.c_str(), "w+b");
        ASSERT_NE(file, nullptr) << path;
        fwrite(c.text.data(), 1, c.text.size(), file);
        rewind(file);
        CsvReader reader(file);
        CsvRecord record;
        ASSERT_TRUE(reader.next(record)) << c.text;
        EXPECT_EQ(reader.delimiter(), c.delimiter) << c.text;
        EXPECT_EQ(reader.delimiter_named(), c.named) << c.text;
        EXPECT_EQ(record.fields, c.first) << c.text;
        EXPECT_EQ(record.first_line, c.line) << c.text;
        fclose(file);
        remove(path.c_str());
    }
}

TEST(CsvReader, KeepsEmptyFieldsAndMarksEmptyLines)
{
    const auto records = read_all(",\n\n\"\"\n");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].fields, (Fields{"", ""}));
    EXPECT_TRUE(records[1].blank);
    EXPECT_EQ(records[1].fields, (Fields{""}));
    EXPECT_FALSE(records[2].blank);
    EXPECT_EQ(records[2].fields, (Fields{""}));
}

TEST(CsvReader, SkipsAByteOrderMarkOnlyAtTheStart)
{
    const auto records = read_all("\xEF\xBB\xBF" "a\n\xEF\xBB\xBF" "b\n");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].fields, (Fields{"a"}));
    EXPECT_EQ(records[1].fields, (Fields{"\xEF\xBB\xBF" "b"}));
}

TEST(CsvReader, RecoversAtTheEndOfTheLineAfterAnError)
{
    const auto records = read_all("1,\"2\"x,\"3\n4,5\nq\"uote,\"x\"\"\n6\n");
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].error, "text after the closing quote of a field");
    EXPECT_EQ(records[0].first_line, 1u);
    EXPECT_EQ(records[1].fields, (Fields{"4", "5"}));
    EXPECT_EQ(records[2].error, "a quote inside a field that does not start with one");
    EXPECT_EQ(records[2].first_line, 3u);
    EXPECT_EQ(records[3].fields, (Fields{"6"}));
    EXPECT_EQ(records[3].first_line, 4u);
}

// A quoted field never closed, by the end of the input or within the
// bound, makes its record end with the line the quote opened on; the
// lines after it are read again as records of their own.  A line over
// the bound is one bad record whatever quotes it holds.  Each case: the
// input, the bound, and each record as "first-last raw|error" (error
// empty for a good record).
TEST(CsvReader, ResumesAtTheNextLineAfterAQuoteLeftOpen)
{
    const struct {
        std::string text;
        size_t bound;
        std::vector<std::string> records;
    } cases[] = {
        {"1\n2,\"open\nstill open\n", 1 << 20,
         {"1-1 1|", "2-2 2,\"open|the quoted field opened on line 2 is not closed at the end of the input",
          "3-3 still open|"}},
        {"\"a\n", 1 << 20, {"1-1 \"a|the quoted field opened on line 1 is not closed at the end of the input"}},
        {"\"a\nb", 1 << 20, {"1-1 \"a|the quoted field opened on line 1 is not closed at the end of the input", "2-2 b|"}},
        {"\"a\r\nb,c\r\n", 1 << 20,
         {"1-1 \"a|the quoted field opened on line 1 is not closed at the end of the input", "2-2 b,c|"}},
        // A record that already spans lines ends with the open quote's line.
        {"\"x\ny\",\"z\nw\n", 1 << 20,
         {"1-2 \"x\ny\",\"z|the quoted field opened on line 2 is not closed at the end of the input", "3-3 w|"}},
        {"\"\n\",\"", 1 << 20, {"1-2 \"\n\",\"|the quoted field opened on line 2 is not closed at the end of the input"}},
        {"\"a\n\"\"", 1 << 20, {"1-1 \"a|the quoted field opened on line 1 is not closed at the end of the input", "2-2 \"\"|"}},
        // A quote that closes a field over several lines but is followed
        // by text: the quote that opened it was stray, and costs its own
        // line; on one line, text after a closing quote costs that line.
        {"h\n1,\"a\n2,3\n4,\"q\",5\n6,\"x\"y\n7\n", 1 << 20,
         {"1-1 h|", "2-2 1,\"a|the quoted field opened on line 2 is not closed (the quote on line 4 that would close it is followed by text)",
          "3-3 2,3|", "4-4 4,\"q\",5|", "5-5 6,\"x\"y|text after the closing quote of a field", "6-6 7|"}},
        {"\"a\r\nb\"c\r\nd\r\n", 1 << 20,
         {"1-1 \"a|the quoted field opened on line 1 is not closed (the quote on line 2 that would close it is followed by text)",
          "2-2 b\"c|a quote inside a field that does not start with one", "3-3 d|"}},
        // The byte after such a quote a CR that no LF follows, at the end
        // of the input or of the read buffer (64 KiB): looking for the LF
        // refilled the buffer, and the CR is read again all the same.
        {"h\n\"a\nb\"\r", 1 << 20,
         {"1-1 h|", "2-2 \"a|the quoted field opened on line 2 is not closed (the quote on line 3 that would close it is followed by text)",
          "3-3 b\"\r|a quote inside a field that does not start with one"}},
        {"h\n\"" + std::string(65529, 'x') + "\nb\"\rc\nd\n", 1 << 20,
         {"1-1 h|", "2-2 \"" + std::string(65529, 'x') +
          "|the quoted field opened on line 2 is not closed (the quote on line 3 that would close it is followed by text)",
          "3-3 b\"\rc|a quote inside a field that does not start with one", "4-4 d|"}},
        // Within the bound: what follows the quote's line is read again,
        // another open quote among it included.
        {"h\n\"" + std::string(10, 'z') + "\n" + std::string(15, 'y') + "\n\"q\n1,2\n", 20,
         {"1-1 h|", "2-2 \"zzzzzzzzzz|the quoted field opened on line 2 is not closed within 20 bytes",
          "3-3 yyyyyyyyyyyyyyy|", "4-4 \"q|the quoted field opened on line 4 is not closed at the end of the input",
          "5-5 1,2|"}},
        // The quote's own line over the bound: one overlong line.
        {"short\n" + std::string(100, 'x') + ",y\n\"" + std::string(50, 'z') + "\nz\"\nnext\n", 20,
         {"1-1 short|", "2-2 " + std::string(20, 'x') + "|record longer than 20 bytes",
          "3-3 \"" + std::string(19, 'z') + "|record longer than 20 bytes",
          "4-4 z\"|a quote inside a field that does not start with one", "5-5 next|"}},
        {std::string(30, 'x') + ",\"a\nb\n", 20,
         {"1-1 " + std::string(20, 'x') + "|record longer than 20 bytes", "2-2 b|"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (const CsvRecord& record : read_all(c.text, c.bound))
            got.push_back(std::to_string(record.first_line) + "-" + std::to_string(record.last_line) + " " +
                          record.raw + "|" + record.error);
        EXPECT_EQ(got, c.records) << c.text;
    }
}

// A stray quote early in an input far larger than the read buffer and
// the bound: every line after the quote's is read, once, in order.
TEST(CsvReader, OneStrayQuoteCostsOneLine)
{
    std::string text = "a,b\n1,2\n\"3,4\n";
    for (int i = 4; i <= 200000; ++i)
        text += std::to_string(i) + "," + std::to_string(i % 7) + "\n";
    for (size_t bound : {size_t{4096}, CsvReadOptions::kDefaultMaxRecordBytes}) {
        const auto records = read_all(text, bound);
        ASSERT_EQ(records.size(), 200000u) << bound;
        EXPECT_FALSE(records[2].error.empty());
        EXPECT_EQ(records[2].raw, "\"3,4");
        for (size_t i = 3; i < records.size(); ++i) {
            ASSERT_EQ(records[i].first_line, i + 1) << bound;
            ASSERT_EQ(records[i].fields, (Fields{std::to_string(i + 1), std::to_string((i + 1) % 7)})) << bound;
        }
    }
}

TEST(CsvReader, ReadsRecordsAcrossBufferBoundaries)
{
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += std::to_string(i) + ",\"" + std::to_string(i * 7) + "\"\r\n";
    const auto records = read_all(text);
    ASSERT_EQ(records.size(), 20000u);
    for (int i = 0; i < 20000; ++i) {
        ASSERT_EQ(records[i].fields, (Fields{std::to_string(i), std::to_string(i * 7)})) << i;
        ASSERT_EQ(records[i].first_line, static_cast<unsigned long>(i + 1));
    }
}

// What a reading thread hands on as runs of lines, cut into records by
// records_of_lines, is what next() gives one record at a time: CRLF, blank
// lines, a byte order mark, quoted fields over several lines, a bad line,
// runs that stop short of the buffer's end, and a last line without a
// line break.
TEST(CsvReader, GivesTheSameRecordsInRunsOfLines)
{
    std::string text = "\xEF\xBB\xBF" "a,b\r\n";
    for (int i = 0; i < 30000; ++i) {
        text += std::to_string(i) + "," + std::to_string(i * 7) + (i % 3 != 0 ? "\n" : "\r\n");
        if (i % 997 == 0)
            text += "\n\r\n";
        if (i % 1499 == 0)
            text += "\"q\nr\"," + std::to_string(i) + "\n";
        if (i % 2999 == 0)
            text += "\"x\"y,1\n";
    }
    text += "last,1";
    std::vector<CsvRecord> expected;
    for (const CsvRecord& record : read_all(text))
        if (!record.blank)
            expected.push_back(record);

    const std::string path = testing::TempDir() + "csv_reader_test_" + std::to_string(process_id()) + "_lines.csv";
    FILE* file = fopen(path.c_str(), "w+b");
    ASSERT_NE(file, nullptr) << path;
    fwrite(text.data(), 1, text.size(), file);
    rewind(file);
    CsvReadOptions options;
    options.splitting = FieldSplitting::later;
    CsvReader reader(file, options);
    std::vector<CsvRecord> records, run;
    std::string lines;
    unsigned long first_line = 0;
    size_t from_lines = 0;
    CsvRecord record;
    for (;;) {
        if (reader.next_lines(lines, first_line, 4096)) {
            const size_t n = records_of_lines(lines, first_line, run);
            records.insert(records.end(), run.begin(), run.begin() + n);
            from_lines += n;
        } else if (reader.next(record)) {
            if (!record.blank)
                records.push_back(record);
        } else {
            break;
        }
    }
    EXPECT_FALSE(reader.read_failed());
    fclose(file);
    remove(path.c_str());

    EXPECT_GT(from_lines, 29000u);
    ASSERT_EQ(records.size(), expected.size());
    for (size_t i = 0; i < records.size(); ++i) {
        complete_fields(records[i], ',');
        ASSERT_EQ(records[i].fields, expected[i].fields) << i;
        ASSERT_EQ(records[i].raw, expected[i].raw) << i;
        ASSERT_EQ(records[i].first_line, expected[i].first_line) << i;
        ASSERT_EQ(records[i].last_line, expected[i].last_line) << i;
        ASSERT_EQ(records[i].error, expected[i].error) << i;
    }
}

// Any one byte delimits fields; quoting works as with commas.  Each record
// keeps its raw text, which is what a malformed one is written back as.
TEST(CsvReader, TakesAnyDelimiterAndKeepsEachRecordsRawText)
{
    const auto records = read_all("a;b\r\n1;\"x;y\"\n\"2\"z;3\n\"q\nr\";4\n", CsvReadOptions::kDefaultMaxRecordBytes, ';');
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].fields, (Fields{"a", "b"}));
    EXPECT_EQ(records[0].raw, "a;b");
    EXPECT_EQ(records[1].fields, (Fields{"1", "x;y"}));
    EXPECT_EQ(records[1].raw, "1;\"x;y\"");
    EXPECT_EQ(records[2].error, "text after the closing quote of a field");
    EXPECT_EQ(records[2].raw, "\"2\"z;3");
    EXPECT_EQ(records[3].raw, "\"q\nr\";4");
    EXPECT_EQ(records[3].fields, (Fields{"q\nr", "4"}));
    const auto tabs = read_all("a\tb,c\n", CsvReadOptions::kDefaultMaxRecordBytes, '\t');
    ASSERT_EQ(tabs.size(), 1u);
    EXPECT_EQ(tabs[0].fields, (Fields{"a", "b,c"}));
}

#ifdef __GLIBC__
// An input that fails in the middle of a record: the record comes back
// marked incomplete, with the system's reason, not as a shorter record.
TEST(CsvReader, ReportsAnInputThatFailsInTheMiddleOfARecord)
{
    struct Source {
        const char* text = "a,b\n1,2\n3,";
        size_t at = 0;
    } source;
    cookie_io_functions_t functions = {};
    functions.read = [](void* cookie, char* buffer, size_t size) -> ssize_t {
        auto* s = static_cast<Source*>(cookie);
        const size_t left = strlen(s->text) - s->at;
        if (left == 0) {
            errno = EIO;
            return -1;
        }
        const size_t n = left < size ? left : size;
        memcpy(buffer, s->text + s->at, n);
        s->at += n;
        return static_cast<ssize_t>(n);
    };
    FILE* file = fopencookie(&source, "r", functions);
    ASSERT_NE(file, nullptr);
    CsvReader reader(file);
    CsvRecord record;
    ASSERT_TRUE(reader.next(record));
    ASSERT_TRUE(reader.next(record));
    EXPECT_EQ(record.fields, (Fields{"1", "2"}));
    EXPECT_FALSE(record.input_failed);
    ASSERT_TRUE(reader.next(record));
    EXPECT_TRUE(record.input_failed);
    EXPECT_EQ(record.error, std::string("the input failed in the middle of this record: ") + strerror(EIO));
    EXPECT_EQ(record.first_line, 3u);
    EXPECT_FALSE(reader.next(record));
    EXPECT_TRUE(reader.read_failed());
    fclose(file);
}
#endif

#ifndef _WIN32
// A directory opens, on Linux, but cannot be read: the reader says so and
// keeps the system's reason, instead of taking it for an empty file.
TEST(CsvReader, ReportsAReadErrorWithItsReason)
{
    FILE* directory = fopen(testing::TempDir().c_str(), "rb");
    ASSERT_NE(directory, nullptr);
    CsvReader reader(directory);
    CsvRecord record;
    EXPECT_FALSE(reader.next(record));
    EXPECT_TRUE(reader.read_failed());
    EXPECT_EQ(reader.read_error(), EISDIR);
    fclose(directory);
}
#endif

}  // namespace
}  // namespace tovanhost
