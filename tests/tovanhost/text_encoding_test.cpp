// The encoding layer: text in each encoding reads back as the UTF-8 it
// was, whole characters across every read (UTF-16 surrogate pairs and
// multi-byte UTF-8 included), and bytes invalid in the encoding stop the
// reader at their line, however far into the input.
#include <gtest/gtest.h>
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
#include "tovanhost/text_encoding.h"

namespace tovanhost {
namespace {

// Lines of letters from several scripts, over far more than a read: for
// an encoding of all of Unicode Latin and Cyrillic letters and an emoji
// (a surrogate pair in UTF-16), for cp1251 Cyrillic alone.
std::string sample_text(bool all_of_unicode, const char* line_end, int lines)
{
    std::string text = (all_of_unicode ? "Länge,Höhe,Примечание" : "Длина,Высота,Примечание") + std::string(line_end);
    for (int i = 0; i < lines; ++i)
        text += std::to_string(i) + ",ещё " + std::to_string(i % 97) + (all_of_unicode ? ",größer 😀 €" : ",больше") +
                line_end;
    return text;
}

struct Read {
    std::vector<std::string> lines;  // each record's raw text
    std::string problem;
    TextEncoding encoding;
};

Read read_back(const std::string& bytes, const std::string& declared)
{
    const std::string path = testing::TempDir() + "text_encoding_test_" + std::to_string(process_id()) + ".csv";
    FILE* file = fopen(path.c_str(), "w+b");
    EXPECT_NE(file, nullptr) << path;
    if (file == nullptr)
        return {};
    fwrite(bytes.data(), 1, bytes.size(), file);
    rewind(file);
    CsvReadOptions options;
    options.encoding = declared;
    CsvReader reader(file, options);
    Read read;
    CsvRecord record;
    while (reader.next(record))
        read.lines.push_back(record.raw);
    if (reader.read_failed())
        read.problem = reader.read_problem();
    read.encoding = reader.encoding();
    fclose(file);
    remove(path.c_str());
    return read;
}

std::vector<std::string> lines_of(const std::string& text, const std::string& line_end)
{
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t stop = text.find(line_end, start);
        lines.push_back(text.substr(start, stop - start));
        start = stop + line_end.size();
    }
    return lines;
}

TEST(TextEncoding, ReadsEachEncodingBackAsItsUtf8)
{
    const struct {
        const char* name;       // the encoding the bytes are written in
        const char* declared;   // what --encoding names; empty: none
        bool byte_order_mark;
        bool all_of_unicode;
        const char* line_end;
    } cases[] = {
        {"UTF-8", "", false, true, "\n"},
        {"UTF-8", "", true, true, "\r\n"},
        {"UTF-16LE", "", true, true, "\r\n"},
        {"UTF-16BE", "", true, true, "\n"},
        {"UTF-16LE", "utf-16le", false, true, "\r"},
        {"cp1251", "cp1251", false, false, "\r\n"},
    };
    for (const auto& c : cases) {
        TextEncoding encoding;
        encoding.name = c.name;
        encoding.byte_order_mark = c.byte_order_mark;
        TextEncoder encoder(encoding);
        const std::string text = sample_text(c.all_of_unicode, c.line_end, 20000);
        const std::string bytes = encoder.byte_order_mark() + std::string(encoder.encode(text));
        const Read read = read_back(bytes, c.declared);
        EXPECT_EQ(read.problem, "") << c.name;
        EXPECT_EQ(read.encoding.byte_order_mark, c.byte_order_mark) << c.name;
        ASSERT_EQ(read.lines, lines_of(text, c.line_end)) << c.name << (c.byte_order_mark ? " with a mark" : "");
    }
}

// A bad byte far into the input: every line before it is read, and the
// reader stops at its line, naming it.
TEST(TextEncoding, StopsAtTheLineOfABadByte)
{
    const struct {
        const char* declared;
        std::string bad;       // in place of a line's last character
        const char* problem;   // the start of the reader's account of it
    } cases[] = {
        {"", "\xE4", "line 15001: its bytes 0xE4"},        // a cp1252 ä in UTF-8
        {"", "\xED\xA0\x80", "line 15001: its bytes 0xED"},  // a UTF-16 surrogate written as UTF-8
#ifndef _WIN32
        {"cp1252", "\x81", "line 15001: its bytes 0x81"},  // no character of cp1252 (Windows maps it to U+0081)
#endif
    };
    for (const auto& c : cases) {
        std::string text = "a,b\n";
        for (int i = 2; i <= 20000; ++i)
            text += std::to_string(i) + ",x" + (i == 15001 ? c.bad : std::string()) + "\n";
        const Read read = read_back(text, c.declared);
        EXPECT_EQ(read.problem.compare(0, strlen(c.problem), c.problem), 0) << read.problem;
        EXPECT_EQ(read.lines.size(), 15000u) << c.problem;
    }
}

}  // namespace
}  // namespace tovanhost
