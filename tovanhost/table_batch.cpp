#include "tovanhost/table_batch.h"

#include <algorithm>
#include <charconv>

#include "tovanhost/csv_writer.h"

namespace tovanhost {

namespace {

const char* const kArgumentNames[] = {"a", "b"};
// A record holding more than this is a wide row's: its storage is freed
// once the batch is written, whatever the batch may keep, so that wide
// rows now and then do not leave it at every place in every batch.
constexpr size_t kWideRecordBytes = 16 * 1024;

// The storage a record holds, whatever it holds now.
size_t storage_bytes(const CsvRecord& record)
{
    size_t bytes = sizeof(CsvRecord) + record.raw.capacity() + record.error.capacity() +
                   record.fields.capacity() * sizeof(std::string);
    for (const std::string& field : record.fields)
        bytes += field.capacity() > 15 ? field.capacity() : 0;
    return bytes;
}

// Frees what a batch holds beyond its share, from the records that come
// last: a wide row must not leave its storage behind in every slot.
void release_excess(Batch& batch)
{
    size_t kept = batch.lines.capacity();
    for (size_t i = 0; i < batch.records.size(); ++i) {
        size_t bytes = storage_bytes(batch.records[i]);
        if (bytes > kWideRecordBytes) {
            batch.records[i] = CsvRecord();
            bytes = storage_bytes(batch.records[i]);
        }
        kept += bytes;
        if (kept > batch.keep_bytes) {
            batch.records.resize(i);
            batch.records.shrink_to_fit();
            break;
        }
    }
    if (batch.problem.capacity() > kBatchRows) {
        std::vector<std::string>().swap(batch.problem);
        std::vector<double>().swap(batch.args);
        std::vector<CallAnswer>().swap(batch.results);
    }
}

// Values and statuses are fields like any other: a delimiter such as
// '-', '.' or 'e' occurs in them, and they are quoted then.
void append_result_field(std::string& out, std::string_view text, const TableSetup& setup)
{
    append_field(out, text, setup.delimiter, setup.form);
}

void append_number(std::string& out, double value, const TableSetup& setup)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    if (setup.decimal_mark != '.')
        std::replace(text, result.ptr, '.', setup.decimal_mark);
    append_result_field(out, std::string_view(text, result.ptr - text), setup);
}

void append_integer(std::string& out, long long value, const TableSetup& setup)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    append_result_field(out, std::string_view(text, result.ptr - text), setup);
}

// The batch's records, its outputs emptied and its scratch sized for them.
void start(Batch& batch, size_t functions)
{
    if (!batch.lines.empty())
        batch.count = records_of_lines(batch.lines, batch.first_line, batch.records);
    if (batch.out.capacity() > batch.keep_bytes)
        std::string().swap(batch.out);
    batch.out.clear();
    batch.bad.clear();
    batch.line_count = batch.bad_line_count = 0;
    batch.args.resize(2 * batch.count);
    batch.problem.resize(batch.count);
    batch.results.resize(batch.count * functions);
}

// Each row's two arguments, or why it cannot be evaluated; numbers are
// read in the thread's own setting, whatever setting the calls are made
// under.
void read_arguments(Batch& batch, const TableSetup& setup)
{
    std::vector<double> args;
    for (size_t i = 0; i < batch.count; ++i) {
        CsvRecord& record = batch.records[i];
        complete_fields(record, setup.delimiter);
        if (setup.ragged)
            fit_to_width(record, setup.columns.width);
        batch.problem[i].clear();
        if (const auto bad = check_row(record, setup.columns, setup.missing, args, setup.decimal_mark)) {
            batch.problem[i] = *bad;
            continue;
        }
        batch.args[2 * i] = args[0];
        batch.args[2 * i + 1] = args[1];
    }
}

void call_functions(Batch& batch, const TableSetup& setup)
{
    const size_t functions = setup.functions.size();
    const ScopedFpSetting setting(setup.fp_setting);
    for (size_t i = 0; i < batch.count; ++i)
        if (batch.problem[i].empty())
            for (size_t f = 0; f < functions; ++f)
                batch.results[i * functions + f] = setup.module->call(*setup.functions[f], &batch.args[2 * i], 2);
}

// The row, then each function's value, status and marked argument.
void append_good_row(Batch& batch, size_t i, const TableSetup& setup)
{
    const CsvRecord& record = batch.records[i];
    const size_t functions = setup.functions.size();
    append_csv_fields(batch.out, record.fields.data(), record.fields.size(), setup.delimiter, setup.form);
    for (size_t f = 0; f < functions; ++f) {
        const CallAnswer& result = batch.results[i * functions + f];
        batch.out += setup.delimiter;
        append_number(batch.out, result.result, setup);
        batch.out += setup.delimiter;
        append_integer(batch.out, result.status, setup);
        batch.out += setup.delimiter;
        if (result.status != 0)
            for (int k = 0; k < 2; ++k)
                if (result.marked(k)) {
                    append_result_field(batch.out, kArgumentNames[k], setup);
                    break;
                }
    }
}

// The row as it came, its error in each function's status column, and a
// message for standard error.
void append_bad_row(Batch& batch, size_t i, const TableSetup& setup)
{
    const CsvRecord& record = batch.records[i];
    const unsigned long lines = record.last_line - record.first_line + 1;
    const std::string where = line_text(record);
    const std::vector<std::string> fields = original_fields(record, setup.columns);
    append_csv_fields(batch.out, fields.data(), fields.size(), setup.delimiter, setup.form);
    const std::string status = "error: " + where + ": " + batch.problem[i];
    for (size_t f = 0; f < setup.functions.size(); ++f) {
        batch.out += setup.delimiter;
        batch.out += setup.delimiter;
        append_result_field(batch.out, status, setup);
        batch.out += setup.delimiter;
    }
    batch.bad_line_count += lines;
    batch.bad.push_back(batch.source + ':' + std::to_string(record.first_line) +
                        (lines > 1 ? '-' + std::to_string(record.last_line) : std::string()) + ": " +
                        batch.problem[i]);
}

void write_rows(Batch& batch, const TableSetup& setup)
{
    for (size_t i = 0; i < batch.count; ++i) {
        const CsvRecord& record = batch.records[i];
        batch.line_count += record.last_line - record.first_line + 1;
        if (batch.problem[i].empty())
            append_good_row(batch, i, setup);
        else
            append_bad_row(batch, i, setup);
        batch.out += setup.line_end;
    }
}

}  // namespace

size_t record_bytes(const CsvRecord& record, char delimiter)
{
    const size_t fields = record.fields_pending
                              ? static_cast<size_t>(std::count(record.raw.begin(), record.raw.end(), delimiter)) + 1
                              : record.fields.size();
    return sizeof(CsvRecord) + 4 * record.raw.size() + fields * sizeof(std::string);
}

void evaluate(Batch& batch, const TableSetup& setup)
{
    start(batch, setup.functions.size());
    read_arguments(batch, setup);
    call_functions(batch, setup);
    write_rows(batch, setup);
    release_excess(batch);
}

}  // namespace tovanhost
