// tovanhost table: delimited rows in, the same rows out with each chosen
// function's value, status and marked argument appended.
//
// Rows go through in batches: one thread reads them and writes the
// results in input order, while `jobs` threads evaluate batches (the
// module is reentrant; each call has its own call record).  A batch is
// evaluated the same way whichever thread takes it, so the output is the
// same, byte for byte, for any number of threads.  Memory stays bounded
// in bytes whatever the rows' width: a batch holds about a MiB of rows at
// most, the batches in flight kBytesInFlight together, and a batch keeps
// its storage for the next only up to a share of that.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <new>
#include <optional>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "hostkit/user_files.h"
#include "tovanhost/commands.h"
#include "tovanhost/csv_reader.h"
#include "tovanhost/csv_writer.h"
#include "tovanhost/exit_codes.h"
#include "tovanhost/module_session.h"
#include "tovanhost/number_text.h"
#include "tovanhost/ordered_pipeline.h"
#include "tovanhost/output_file.h"
#include "tovanhost/progress.h"
#include "tovanhost/table_rows.h"

namespace tovanhost {

namespace {

constexpr size_t kBatchRows = 2048;
// Lines without quotes go to a batch as one run of bytes, at most this many.
constexpr size_t kBatchLineBytes = 16 * 1024;
// What the batches in flight may hold together, by the estimate below;
// each batch is filled to about its share of it, within these bounds.
constexpr size_t kBytesInFlight = size_t{8} << 20;
constexpr size_t kMinBatchBytes = size_t{64} << 10;
constexpr size_t kMaxBatchBytes = size_t{1} << 20;
constexpr unsigned long long kShownBadLines = 20;
// Inputs at least this large show a progress line on a terminal.
constexpr unsigned long long kProgressBytes = 16ull << 20;
const char* const kArgumentNames[] = {"a", "b"};

// What every batch is evaluated with.
struct TableSetup {
    const LoadedModule* module;
    std::vector<const ModuleFunction*> functions;
    Columns columns;
    std::vector<std::string> missing;
    char delimiter;
    char decimal_mark;
    const char* line_end;  // "\n", or "\r\n" after an input whose first line ends so
    FpSetting fp_setting;
    bool quoting;  // CSV; tab-separated text without
    bool ragged;   // rows of another width than the header's taken (fit_to_width)
};

struct Batch {
    // In: records of one input, blank lines left out; or, when `lines` is
    // not empty, whole lines without quotes, the first of them line
    // `first_line`, which the thread that evaluates the batch cuts into
    // records.  Either way the storage is kept from batch to batch, so
    // that the reading thread allocates nothing once the batches are
    // grown.
    std::vector<CsvRecord> records;
    size_t count = 0;
    std::string lines;
    unsigned long first_line = 0;
    std::string source;                  // the input's name, for messages
    unsigned long long bytes_read = 0;   // of all inputs, when the batch was read
    // Out: the rows' text, and a message per row that could not be evaluated.
    std::string out;
    std::vector<std::string> bad;
    unsigned long long line_count = 0, bad_line_count = 0;  // input lines of the rows, and of those that could not be read
    // Scratch, kept from batch to batch.
    std::vector<double> args;
    std::vector<std::string> problem;  // empty for a row that can be evaluated
    std::vector<CallAnswer> results;
    size_t keep_bytes = 0;  // storage kept for the next batch, at most
};

// What a record will take once its fields are split and its row written,
// from its raw text: each field a string, its bytes once in the field and
// about twice in the output.
size_t record_bytes(const CsvRecord& record, char delimiter)
{
    const size_t fields = record.fields_pending
                              ? static_cast<size_t>(std::count(record.raw.begin(), record.raw.end(), delimiter)) + 1
                              : record.fields.size();
    return sizeof(CsvRecord) + 4 * record.raw.size() + fields * sizeof(std::string);
}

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
        kept += storage_bytes(batch.records[i]);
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
void append_field(std::string& out, std::string_view text, const TableSetup& setup)
{
    if (setup.quoting)
        append_csv_field(out, text, setup.delimiter);
    else
        append_tsv_field(out, text);
}

void append_number(std::string& out, double value, const TableSetup& setup)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    if (setup.decimal_mark != '.')
        std::replace(text, result.ptr, '.', setup.decimal_mark);
    append_field(out, std::string_view(text, result.ptr - text), setup);
}

void append_integer(std::string& out, long long value, const TableSetup& setup)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    append_field(out, std::string_view(text, result.ptr - text), setup);
}

// Reads the numbers first, then calls the module under the host's
// setting, then writes the rows: numbers are read and written in the
// thread's own setting, whatever setting the calls are made under.
void evaluate(Batch& batch, const TableSetup& setup)
{
    if (!batch.lines.empty())
        batch.count = records_of_lines(batch.lines, batch.first_line, batch.records);
    const size_t n = batch.count;
    const size_t functions = setup.functions.size();
    const char delimiter = setup.delimiter;
    if (batch.out.capacity() > batch.keep_bytes)
        std::string().swap(batch.out);
    batch.out.clear();
    batch.bad.clear();
    batch.line_count = batch.bad_line_count = 0;
    batch.args.resize(2 * n);
    batch.problem.resize(n);
    batch.results.resize(n * functions);

    std::vector<double> args;
    for (size_t i = 0; i < n; ++i) {
        CsvRecord& record = batch.records[i];
        complete_fields(record, delimiter);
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
    {
        const ScopedFpSetting setting(setup.fp_setting);
        for (size_t i = 0; i < n; ++i)
            if (batch.problem[i].empty())
                for (size_t f = 0; f < functions; ++f)
                    batch.results[i * functions + f] = setup.module->call(*setup.functions[f], &batch.args[2 * i], 2);
    }
    for (size_t i = 0; i < n; ++i) {
        const CsvRecord& record = batch.records[i];
        const unsigned long lines = record.last_line - record.first_line + 1;
        batch.line_count += lines;
        if (batch.problem[i].empty()) {
            append_csv_fields(batch.out, record.fields.data(), record.fields.size(), delimiter, setup.quoting);
            for (size_t f = 0; f < functions; ++f) {
                const CallAnswer& result = batch.results[i * functions + f];
                batch.out += delimiter;
                append_number(batch.out, result.result, setup);
                batch.out += delimiter;
                append_integer(batch.out, result.status, setup);
                batch.out += delimiter;
                if (result.status != 0)
                    for (int k = 0; k < 2; ++k)
                        if (result.marked(k)) {
                            append_field(batch.out, kArgumentNames[k], setup);
                            break;
                        }
            }
        } else {
            const std::string where = line_text(record);
            const std::vector<std::string> fields = original_fields(record, setup.columns);
            append_csv_fields(batch.out, fields.data(), fields.size(), delimiter, setup.quoting);
            const std::string status = "error: " + where + ": " + batch.problem[i];
            for (size_t f = 0; f < functions; ++f) {
                batch.out += delimiter;
                batch.out += delimiter;
                append_field(batch.out, status, setup);
                batch.out += delimiter;
            }
            batch.bad_line_count += lines;
            batch.bad.push_back(batch.source + ':' + std::to_string(record.first_line) +
                                (lines > 1 ? '-' + std::to_string(record.last_line) : std::string()) + ": " +
                                batch.problem[i]);
        }
        batch.out += setup.line_end;
    }
    release_excess(batch);
}

// Each function's three columns, NAME, NAME_status and NAME_marked, after
// the header's; when one of them would repeat a column already there,
// spelled the same, the function's name takes a suffix, NAME_2,
// NAME_3..., so that every column has a name of its own.  (A column
// `beta` beside `BETA` is kept: an argument column is often so named.)
void append_result_names(std::vector<std::string>& row, const std::vector<const ModuleFunction*>& functions)
{
    auto taken = [&](const std::string& name) {
        for (const std::string& column : row)
            if (trim(column) == name)
                return true;
        return false;
    };
    for (const ModuleFunction* function : functions) {
        std::string name = function->name;
        for (int suffix = 2; taken(name) || taken(name + "_status") || taken(name + "_marked"); ++suffix)
            name = function->name + "_" + std::to_string(suffix);
        row.push_back(name);
        row.push_back(name + "_status");
        row.push_back(name + "_marked");
    }
}

bool is_terminal(FILE* file)
{
#ifdef _WIN32
    return _isatty(_fileno(file));
#else
    return isatty(fileno(file));
#endif
}

unsigned long long regular_file_size(const std::string& input)
{
    const hostkit::PathFacts facts = hostkit::look_at(input);
    return input == "-" || facts.kind != hostkit::FileKind::regular ? 0 : facts.size;
}

// The functions named by --functions, or each of two arguments; nothing,
// with the reason written and `status` set, when that cannot be.
std::optional<std::vector<const ModuleFunction*>> choose_functions(const LoadedModule& module,
                                                                   const std::vector<std::string>& names,
                                                                   std::ostream& err, int& status)
{
    std::vector<const ModuleFunction*> functions;
    if (names.empty()) {
        for (const ModuleFunction& function : module.functions())
            if (function.min_args <= 2 && function.max_args >= 2)
                functions.push_back(&function);
        if (functions.empty()) {
            err << "tovanhost: the module has no function of two arguments (it has " << function_names(module)
                << ")\n";
            status = kExitModuleError;
            return std::nullopt;
        }
        return functions;
    }
    for (const std::string& name : names) {
        const ModuleFunction* function = module.find(name);
        std::string problem;
        if (function != nullptr && std::find(functions.begin(), functions.end(), function) != functions.end())
            problem = function->name + " is named twice: each function's columns come once";
        else if (function == nullptr)
            problem = "the module has no function " + name + " (it has " + function_names(module) + ")";
        else if (!LoadedModule::argument_count_problem(*function, 2).empty())
            problem = LoadedModule::argument_count_problem(*function, 2) + ": a table gives each call two";
        if (!problem.empty()) {
            err << "tovanhost: --functions: " << problem << '\n';
            status = kExitUsage;
            return std::nullopt;
        }
        functions.push_back(function);
    }
    return functions;
}


int run_table_or_throw(const HostOptions& options, const TableOptions& table, std::ostream& err)
{
    const auto session = open_module(options, err);
    if (!session)
        return kExitModuleError;
    const LoadedModule& module = *session->module;
    int status = kExitOk;
    const auto functions = choose_functions(module, table.functions, err, status);
    if (!functions)
        return status;

    std::vector<std::string> inputs = table.inputs;
    if (inputs.empty())
        inputs.push_back("-");
    OutputFile output(table.output);
    if (!output.ok()) {
        err << "tovanhost: " << output.error() << '\n';
        return kExitOutputError;
    }
    const bool flush_before_messages = output.is_terminal();

    unsigned long long total_bytes = 0;
    for (const std::string& input : inputs)
        total_bytes += regular_file_size(input);
    const bool show_progress =
        table.progress == Progress::always ||
        (table.progress == Progress::automatic && !table.quiet && is_terminal(stderr) && total_bytes >= kProgressBytes);
    ProgressLine progress(err, show_progress, total_bytes);

    TableSetup setup{&module, *functions, {}, table.missing, table.delimiter, table.decimal_mark, "\n",
                     options.fp_setting, !table.tsv, table.ragged};
    std::optional<std::vector<std::string>> first_header;
    unsigned long long rows = 0, bad_rows = 0, lines = 0, bad_lines = 0, bytes_before = 0;
    bool stopped = false;     // by an output that cannot be written
    bool incomplete = false;  // an input could not be read to its end

    auto message = [&](const std::string& text) {
        progress.clear();
        if (flush_before_messages)
            fflush(stdout);
        err << "tovanhost: " << text << '\n';
    };
    auto emit = [&](Batch& batch) {
        rows += batch.count;
        lines += batch.line_count;
        bad_lines += batch.bad_line_count;
        for (const std::string& bad : batch.bad) {
            if (++bad_rows <= kShownBadLines && !table.quiet)
                message(bad);
        }
        if (!output.write(batch.out)) {
            stopped = true;
            return false;
        }
        progress.update(batch.bytes_read, rows);
        return true;
    };

    {
        const size_t slots = table.jobs > 1 ? 3 * size_t{table.jobs} : 1;
        const size_t batch_bytes = std::clamp(kBytesInFlight / slots, kMinBatchBytes, kMaxBatchBytes);
        const size_t keep_bytes = 2 * batch_bytes;
        const size_t line_bytes = std::min(kBatchLineBytes, batch_bytes / (2 + sizeof(std::string)));
        OrderedPipeline<Batch> pipeline(table.jobs, slots, kBytesInFlight,
                                        [&setup](Batch& batch) { evaluate(batch, setup); });
        for (const std::string& input : inputs) {
            if (stopped)
                break;
            const bool from_stdin = input == "-";
#ifdef _WIN32
            // The reader takes CR LF itself, and a byte 0x1A is data, not the end.
            if (from_stdin)
                _setmode(_fileno(stdin), _O_BINARY);
#endif
            const std::string name = from_stdin ? "stdin" : input;
            errno = 0;
            hostkit::OpenedFile opened;
            if (!from_stdin)
                opened = hostkit::open_for_reading(input, hostkit::Accepts::regular_file_or_stream);
            FILE* file = from_stdin ? stdin : opened.stream;
            if (file == nullptr) {
                message("cannot open " + name + ": " + opened.error);
                status = kExitBadInput;
                incomplete = true;
                continue;
            }
            struct Closer {
                FILE* file;
                bool owned;
                ~Closer()
                {
                    if (owned)
                        fclose(file);
                }
            } closer{file, !from_stdin};
            // The reading thread only finds where records end; the threads
            // that evaluate them split their fields.
            CsvReader reader(file, CsvReader::kDefaultMaxRecordBytes, table.delimiter, true, !table.tsv);
            auto read_error = [&] {
                return reader.read_error() != 0 ? strerror(reader.read_error()) : "an input error";
            };

            // The header, or the first row where there is none, sets the columns.
            CsvRecord first;
            bool have_first = reader.next(first);
            while (have_first && first.blank)
                have_first = reader.next(first);
            complete_fields(first, table.delimiter);
            if (!have_first) {
                if (reader.read_failed())
                    message(name + ": cannot be read: " + read_error());
                else if (table.header)
                    message(name + ": empty, not even a header row");
                if (reader.read_failed() || table.header)
                    status = kExitBadInput;
                incomplete = incomplete || reader.read_failed();
                continue;
            }
            if (!first_header) {
                std::string problem;
                bool ambiguous = false;
                const auto columns = find_columns(first, table.a_column, table.b_column, table.header,
                                                  table.delimiter, problem, ambiguous);
                if (!columns) {
                    if (ambiguous) {
                        message(problem);
                        return kExitUsage;
                    }
                    message(name + ':' + std::to_string(first.first_line) + ": " + problem);
                    return kExitBadInput;
                }
                setup.columns = *columns;
                first_header = first.fields;
                // The output keeps the first input's form, so that a
                // spreadsheet's export opens in it as it came.
                if (reader.first_line_ends_with_crlf())
                    setup.line_end = "\r\n";
                if (reader.had_byte_order_mark() && !output.write("\xEF\xBB\xBF")) {
                    stopped = true;
                    break;
                }
                if (table.header) {
                    std::vector<std::string> row = first.fields;
                    append_result_names(row, setup.functions);
                    std::string text;
                    append_csv_row(text, row, table.delimiter, !table.tsv);
                    text.replace(text.size() - 1, 1, setup.line_end);
                    if (!output.write(text)) {
                        stopped = true;
                        break;
                    }
                }
            } else if (table.header && first.fields != *first_header) {
                message(name + ':' + std::to_string(first.first_line) +
                        ": its header row differs from the first input's; each input must have the same columns");
                status = kExitBadInput;
                incomplete = true;
                continue;
            }

            bool pending_first = !table.header;  // the first row is data
            bool more = true;
            while (more && !stopped) {
                Batch* batch = pipeline.next(emit);
                if (batch == nullptr)
                    break;
                batch->source = name;
                batch->count = 0;
                batch->lines.clear();
                batch->keep_bytes = keep_bytes;
                size_t bytes = 0;
                while (batch->count < kBatchRows && bytes < batch_bytes) {
                    // Lines without quotes, the common case, go as they are,
                    // in a batch of their own.
                    if (!pending_first &&
                        (batch->count == 0 ? reader.next_lines(batch->lines, batch->first_line, line_bytes)
                                           : reader.lines_ahead())) {
                        // At most a field per byte.
                        bytes = batch->lines.size() * (2 + sizeof(std::string));
                        break;
                    }
                    if (batch->count == batch->records.size())
                        batch->records.emplace_back();
                    CsvRecord& record = batch->records[batch->count];
                    if (pending_first) {
                        std::swap(record, first);
                        pending_first = false;
                    } else if (!reader.next(record)) {
                        more = false;
                        break;
                    }
                    if (record.blank)
                        continue;
                    if (record.input_failed) {
                        // Not a row: part of one.  It is reported, not evaluated.
                        more = false;
                        message(name + ':' + std::to_string(record.first_line) + ": " + record.error);
                        status = kExitBadInput;
                        incomplete = true;
                        break;
                    }
                    bytes += record_bytes(record, table.delimiter);
                    ++batch->count;
                }
                batch->bytes_read = bytes_before + reader.bytes_read();
                if ((batch->count != 0 || !batch->lines.empty()) && !pipeline.submit(bytes, emit))
                    break;
            }
            if (!stopped && !pipeline.finish(emit))
                break;
            bytes_before += reader.bytes_read();
            if (reader.read_failed() && !incomplete) {
                message(name + ": an input error stopped reading after line " + std::to_string(reader.lines_read()) +
                        ": " + read_error());
                status = kExitBadInput;
                incomplete = true;
            }
        }
        if (!stopped)
            pipeline.finish(emit);
    }
    progress.clear();

    if (bad_rows != 0) {
        status = kExitBadInput;
        // Counted in lines of the input, as an editor shows them; a row
        // read over several lines counts each.
        std::string summary = std::to_string(bad_lines) + " of " + std::to_string(lines) +
                              (lines == 1 ? " line" : " lines") + " could not be read";
        if (bad_rows != bad_lines)
            summary += " (" + std::to_string(bad_rows) + (bad_rows == 1 ? " row)" : " rows)");
        if (!table.quiet && bad_rows > kShownBadLines)
            summary += "; the first " + std::to_string(kShownBadLines) + " are shown above";
        message(summary);
    }
    if (incomplete && !table.output.empty()) {
        // What was read is there, but not the whole input: a file that
        // looks complete would mislead.
        message(table.output + " not written: an input could not be read to its end");
        return kExitBadInput;
    }
    if (stopped || !output.commit()) {
        // A reader that has gone away is the end of the run, not an error
        // to tell anyone about.
        if (!output.reader_gone())
            message(output.error());
        return kExitOutputError;
    }
    return status;
}

}  // namespace

int run_table(const HostOptions& options, const TableOptions& table, std::ostream& err)
{
    try {
        return run_table_or_throw(options, table, err);
    } catch (const std::bad_alloc&) {
        // Memory is bounded by design; a system that has less still ends
        // the run plainly, the output file not put in place.
        err << "tovanhost: out of memory: the run stopped"
            << (table.output.empty() ? "" : "; " + table.output + " not written") << '\n';
        return kExitBadInput;
    } catch (const std::system_error& error) {
        // A thread the system would not start, out of resources.
        err << "tovanhost: " << error.what() << ": the run stopped"
            << (table.output.empty() ? "" : "; " + table.output + " not written") << '\n';
        return kExitBadInput;
    }
}

}  // namespace tovanhost
