// Fuzz target: arbitrary text to tovanhost's readers.
//
// Each input is read three ways:
//   - as a CSV file by CsvReader, and the table command's row logic over
//     its records.  The records must account for every line of the input,
//     in order, none skipped and none counted twice (no row is dropped
//     silently); every well-formed record written back by append_csv_row
//     must read back to the same fields; each row has a verdict, and an
//     evaluable row yields two numbers.  Read as the table command reads,
//     in runs of plain lines, the records must be the same, and so
//     they must through a read buffer of a few bytes.
//   - each field as a number: what parse_number accepts must come back
//     from format_number to the same bits (any NaN to a NaN).
//   - the whole input as one call for `tovanhost eval`: exit status 0 with
//     one answer and nothing on standard error, or 1 with an error line
//     that starts "tovanhost: " and nothing on standard output.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tovanhost/commands.h"
#include "tovanhost/csv_reader.h"
#include "tovanhost/csv_writer.h"
#include "hostkit/host_context.h"
#include "hostkit/loaded_module.h"
#include "tovanhost/number_text.h"
#include "tovanhost/table_rows.h"

namespace {

const char* module_path;

[[noreturn]] void broken(const std::string& what)
{
    fprintf(stderr, "broken: %s\n", what.c_str());
    abort();
}

// What the reader makes of `text`: its records, and how reading ended.
struct ReadOutcome {
    std::vector<tovanhost::CsvRecord> records;
    bool failed = false;
    int error = 0;              // the reader's read_error() when failed
    std::string line_end = "\n";
};

ReadOutcome read_text(const std::string& text, size_t max_record_bytes,
                      size_t buffer_bytes = tovanhost::CsvReadOptions::kDefaultBufferBytes)
{
    ReadOutcome outcome;
    if (text.empty())
        return outcome;  // fmemopen takes no empty buffer
    FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
    if (file == nullptr)
        broken("fmemopen");
    tovanhost::CsvReadOptions options;
    options.max_record_bytes = max_record_bytes;
    options.buffer_bytes = buffer_bytes;
    tovanhost::CsvReader reader(file, options);
    tovanhost::CsvRecord record;
    while (reader.next(record))
        outcome.records.push_back(record);
    outcome.failed = reader.read_failed();
    outcome.error = reader.read_error();
    outcome.line_end = reader.line_end();
    fclose(file);
    return outcome;
}

std::vector<tovanhost::CsvRecord> read_records(const std::string& text, size_t max_record_bytes, bool& failed,
                                             std::string* line_end = nullptr)
{
    ReadOutcome outcome = read_text(text, max_record_bytes);
    failed = outcome.failed;
    if (line_end != nullptr)
        *line_end = outcome.line_end;
    return std::move(outcome.records);
}

// What follows checks UTF-8 text against its bytes.  A UTF-16 byte order
// mark makes the rest UTF-16, decoded below the reader; text that is not
// UTF-8 is refused whole (EILSEQ, naming its line), the file's encoding
// being unknown.
bool not_utf8_text(const std::string& text, size_t max_record_bytes)
{
    if (text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0)
        return true;
    const ReadOutcome outcome = read_text(text, max_record_bytes);
    return outcome.failed && outcome.error == EILSEQ;
}

// The table command reads with FieldSplitting::later, taking runs of plain lines
// whole (next_lines, cut into records by records_of_lines) and the rest
// record by record: its records must be the plain reader's, blank lines
// left out.
void check_runs_of_lines(const std::string& text, size_t max_record_bytes, size_t max_run_bytes)
{
    if (text.empty() || not_utf8_text(text, max_record_bytes))
        return;
    bool failed;
    std::vector<tovanhost::CsvRecord> expected;
    for (auto& record : read_records(text, max_record_bytes, failed))
        if (!record.blank)
            expected.push_back(std::move(record));

    FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
    if (file == nullptr)
        broken("fmemopen");
    tovanhost::CsvReadOptions options;
    options.max_record_bytes = max_record_bytes;
    options.splitting = tovanhost::FieldSplitting::later;
    tovanhost::CsvReader reader(file, options);
    std::vector<tovanhost::CsvRecord> records, run;
    std::string lines;
    unsigned long first_line = 0;
    tovanhost::CsvRecord record;
    for (;;) {
        if (reader.next_lines(lines, first_line, max_run_bytes)) {
            const size_t n = tovanhost::records_of_lines(lines, first_line, run);
            records.insert(records.end(), run.begin(), run.begin() + n);
        } else if (reader.next(record)) {
            if (!record.blank)
                records.push_back(record);
        } else {
            break;
        }
    }
    fclose(file);

    if (records.size() != expected.size())
        broken("read in runs of lines, " + std::to_string(records.size()) + " records where the plain reader gives " +
               std::to_string(expected.size()));
    for (size_t i = 0; i < records.size(); ++i) {
        tovanhost::complete_fields(records[i], ',');
        const auto& a = records[i];
        const auto& b = expected[i];
        if (a.fields != b.fields || a.raw != b.raw || a.first_line != b.first_line || a.last_line != b.last_line ||
            a.error != b.error)
            broken("read in runs of lines, record " + std::to_string(i + 1) + " (line " +
                   std::to_string(b.first_line) + ") differs from the plain reader's");
    }
}

// Read through a buffer of a few bytes, whose edges then fall anywhere
// in a record (a quote, a CR before its LF, a UTF-8 or UTF-16 sequence),
// the records must be the same as through the full buffer.  Only where
// the first line's end is the same (it is looked for within the first
// buffer) and the text is read to its end: bytes not valid in the
// encoding stop the reading at a point that depends on the buffer (the
// lines decoded before them are handed on), which their own tests cover.
void check_buffer_edges(const std::string& text, size_t max_record_bytes)
{
    if (text.empty())
        return;
    const ReadOutcome whole = read_text(text, max_record_bytes);
    if (whole.failed)
        return;
    for (const size_t buffer_bytes : {tovanhost::CsvReadOptions::kMinBufferBytes, size_t{23}}) {
        const ReadOutcome small = read_text(text, max_record_bytes, buffer_bytes);
        if (small.line_end != whole.line_end || small.failed)
            continue;
        const std::string which = "through a buffer of " + std::to_string(buffer_bytes) + " bytes, ";
        if (small.records.size() != whole.records.size())
            broken(which + std::to_string(small.records.size()) + " records where the full buffer gives " +
                   std::to_string(whole.records.size()));
        for (size_t i = 0; i < small.records.size(); ++i) {
            const auto& a = small.records[i];
            const auto& b = whole.records[i];
            if (a.fields != b.fields || a.raw != b.raw || a.first_line != b.first_line ||
                a.last_line != b.last_line || a.error != b.error || a.blank != b.blank)
                broken(which + "record " + std::to_string(i + 1) + " (line " + std::to_string(b.first_line) +
                       ") differs from the full buffer's");
        }
    }
}

void check_number(const std::string& text)
{
    const auto value = tovanhost::parse_number(text);
    if (!value)
        return;
    const std::string written = tovanhost::format_number(*value);
    const auto again = tovanhost::parse_number(written);
    if (!again)
        broken("format_number wrote '" + written + "', which parse_number refuses");
    if (std::isnan(*value) ? !std::isnan(*again) : memcmp(&*value, &*again, sizeof(double)) != 0)
        broken("'" + text + "' read as " + written + ", which reads back differently");
}

void check_csv(const std::string& text, size_t max_record_bytes)
{
    if (not_utf8_text(text, max_record_bytes))
        return;
    bool failed;
    std::string line_end;
    const auto records = read_records(text, max_record_bytes, failed, &line_end);
    if (failed)
        broken("a read error from memory");

    // The lines of the input, less a byte order mark at its start.  The
    // first line's end decides: after a CR alone, each CR ends a line and an
    // LF is text; otherwise each LF does.
    const size_t body = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    const char line_break = line_end == "\r" ? '\r' : '\n';
    unsigned long lines = 0;
    for (size_t i = body; i < text.size(); ++i)
        lines += text[i] == line_break;
    if (text.size() > body && text.back() != line_break)
        ++lines;

    unsigned long next_line = 1;
    for (const auto& record : records) {
        if (record.first_line != next_line || record.last_line < record.first_line)
            broken("record on lines " + std::to_string(record.first_line) + "-" + std::to_string(record.last_line) +
                   " where line " + std::to_string(next_line) + " was next");
        next_line = record.last_line + 1;
        if (record.blank && (!record.error.empty() || record.fields.size() != 1 || !record.fields[0].empty()))
            broken("a blank record with content");
    }
    if (next_line - 1 != lines)
        broken("the records cover " + std::to_string(next_line - 1) + " lines of " + std::to_string(lines));

    // Written back and read again, after a first line that keeps a byte
    // order mark in a field from standing at the start of the file.
    std::string out = "x\n";
    std::vector<const tovanhost::CsvRecord*> good;
    for (const auto& record : records)
        if (record.error.empty() && !record.blank) {
            tovanhost::append_csv_row(out, record.fields);
            good.push_back(&record);
        }
    bool again_failed;
    const auto again = read_records(out, max_record_bytes + 4 * text.size() + 16, again_failed);
    if (again.size() != good.size() + 1)
        broken("written back, " + std::to_string(good.size()) + " records read as " + std::to_string(again.size() - 1));
    for (size_t i = 0; i < good.size(); ++i)
        if (again[i + 1].fields != good[i]->fields || !again[i + 1].error.empty())
            broken("a record written back reads differently (record " + std::to_string(i + 1) + ")");

    // The table command's view: the first record as the header.
    if (records.empty())
        return;
    std::string problem;
    bool ambiguous;
    const auto columns = tovanhost::find_columns(records[0], "a", "b", true, ',', problem, ambiguous);
    if (!columns) {
        if (problem.empty())
            broken("a header refused without a reason");
        return;
    }
    std::vector<double> args;
    for (size_t i = 1; i < records.size(); ++i) {
        const auto bad = tovanhost::check_row(records[i], *columns, std::vector<std::string>{"", "NA"}, args);
        if (bad ? bad->empty() : args.size() != 2)
            broken("a row without a verdict");
        if (tovanhost::original_fields(records[i], *columns).size() != columns->width)
            broken("a row written back with another width than the header's");
        tovanhost::line_text(records[i]);
    }
}

void check_eval(const std::string& text)
{
    std::ostringstream out, err;
    const tovanhost::HostOptions options{module_path, std::nan("")};
    const int status = tovanhost::run_eval(options, {text}, out, err);
    if (status == 0) {
        if (out.str().empty() || !err.str().empty())
            broken("eval succeeded with output '" + out.str() + "' and errors '" + err.str() + "'");
    } else if (status == 1) {
        if (err.str().rfind("tovanhost: ", 0) != 0 || !out.str().empty())
            broken("eval failed with output '" + out.str() + "' and errors '" + err.str() + "'");
    } else {
        broken("eval exit status " + std::to_string(status));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* path = getenv("TOVAN_FUZZ_MODULE");
    module_path = path != nullptr ? path : TOVAN_FUZZ_MODULE_PATH;
    // Held open for the whole run: each eval opens and closes the module,
    // and an instrumented module that left memory would take its coverage
    // counters with it while libFuzzer still uses them.
    static hostkit::HostContext context;
    static hostkit::LoadedModule held(module_path, context);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    check_csv(text, tovanhost::CsvReadOptions::kDefaultMaxRecordBytes);
    check_csv(text, 16);  // the bound on a record, within reach of short inputs
    check_runs_of_lines(text, tovanhost::CsvReadOptions::kDefaultMaxRecordBytes, 4096);
    check_runs_of_lines(text, 16, 24);
    check_buffer_edges(text, tovanhost::CsvReadOptions::kDefaultMaxRecordBytes);
    check_buffer_edges(text, 16);
    bool failed;
    for (const auto& record : read_records(text, tovanhost::CsvReadOptions::kDefaultMaxRecordBytes, failed))
        for (const auto& field : record.fields)
            check_number(field);
    check_number(text);
    check_eval(text);
    return 0;
}
