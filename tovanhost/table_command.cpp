// tovanhost table: delimited rows in, the same rows out with each chosen
// function's value, status and marked argument appended.
//
// Rows go through in batches (table_batch.h): one thread reads them and
// writes the results in input order, while `jobs` threads evaluate
// batches (the module is reentrant; each call has its own call record).
// Memory stays bounded in bytes whatever the rows' width: a batch holds
// about a MiB of rows at most, the batches in flight kBytesInFlight
// together, and a batch keeps its storage for the next only up to a
// share of that.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <optional>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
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
#include "tovanhost/table_batch.h"
#include "tovanhost/table_rows.h"

namespace tovanhost {

namespace {

// Lines without quotes go to a batch as one run of bytes, at most this many.
constexpr size_t kBatchLineBytes = 16 * 1024;
// What the batches in flight may hold together, by record_bytes's
// estimate; each batch is filled to about its share of it, within these
// bounds.
constexpr size_t kBytesInFlight = size_t{8} << 20;
constexpr size_t kMinBatchBytes = size_t{64} << 10;
constexpr size_t kMaxBatchBytes = size_t{1} << 20;
constexpr unsigned long long kShownBadLines = 20;

// How the batches are sized for a number of jobs.
struct BatchBounds {
    size_t slots;        // batches in flight at most
    size_t batch_bytes;  // a batch is filled to about this many bytes
    size_t keep_bytes;   // storage a batch keeps for the next, at most
    size_t line_bytes;   // of plain lines in one batch, at most
};

BatchBounds batch_bounds(unsigned jobs)
{
    BatchBounds bounds;
    // At most as many batches as fit in flight at their least: the
    // storage each keeps stays bounded in all whatever --jobs.
    bounds.slots = jobs > 1 ? std::min(3 * size_t{jobs}, kBytesInFlight / kMinBatchBytes) : 1;
    bounds.batch_bytes = std::clamp(kBytesInFlight / bounds.slots, kMinBatchBytes, kMaxBatchBytes);
    bounds.keep_bytes = 2 * bounds.batch_bytes;
    // At most a field per byte.
    bounds.line_bytes = std::min(kBatchLineBytes, bounds.batch_bytes / (2 + sizeof(std::string)));
    return bounds;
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

unsigned long long regular_file_size(const std::string& input)
{
    const hostkit::PathFacts facts = hostkit::look_at(input);
    return input == "-" || facts.kind != hostkit::FileKind::regular ? 0 : facts.size;
}

// The progress line, counting towards the inputs' bytes.
ProgressLine progress_line(const TableOptions& table, const std::vector<std::string>& inputs, std::ostream& err)
{
    unsigned long long total_bytes = 0;
    for (const std::string& input : inputs)
        total_bytes += regular_file_size(input);
    return ProgressLine(err, table.quiet ? Progress::never : table.progress, total_bytes);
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

// One input: standard input for "-", else the file named, closed when
// done.  Null file(), with error() saying why, when it cannot be opened.
class InputFile {
public:
    explicit InputFile(const std::string& input)
        : from_stdin_(input == "-"), name_(from_stdin_ ? "stdin" : input)
    {
        if (from_stdin_) {
#ifdef _WIN32
            // The reader takes CR LF itself, and a byte 0x1A is data, not the end.
            _setmode(_fileno(stdin), _O_BINARY);
#endif
            file_ = stdin;
            return;
        }
        hostkit::OpenedFile opened = hostkit::open_for_reading(input, hostkit::Accepts::regular_file_or_stream);
        file_ = opened.stream;
        error_ = std::move(opened.error);
    }
    ~InputFile()
    {
        if (file_ != nullptr && !from_stdin_)
            fclose(file_);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    FILE* file() const { return file_; }
    const std::string& name() const { return name_; }  // as messages name it
    const std::string& error() const { return error_; }

private:
    bool from_stdin_;
    std::string name_;
    FILE* file_ = nullptr;
    std::string error_;
};

std::string read_error_text(const CsvReader& reader)
{
    return reader.read_problem();
}

// An input being read into batches: its reader, and the record that
// comes first when it is a row still to send (no header).
struct RowSource {
    const std::string& name;
    CsvReader& reader;
    std::optional<CsvRecord> pending_first;
    bool more = true;  // records may follow
};

// One run of the table command: the inputs read in turn, their rows
// evaluated and written in order, the lines counted, and the exit status.
class TableRun {
public:
    TableRun(const TableOptions& table, TableSetup setup, OutputFile& output, std::ostream& err)
        : table_(table),
          inputs_(table.inputs.empty() ? std::vector<std::string>{"-"} : table.inputs),
          setup_(std::move(setup)),
          output_(output),
          err_(err),
          progress_(progress_line(table, inputs_, err)),
          flush_before_messages_(output.is_terminal())
    {
    }

    void read_inputs();
    // The summary, the output put in place, and the exit status.
    int finish();

private:
    void message(const std::string& text);
    bool emit(Batch& batch);
    void read_input(const std::string& input, OrderedPipeline<Batch>& pipeline, const BatchBounds& bounds);
    bool read_first(CsvReader& reader, const std::string& name, CsvRecord& first);
    bool take_delimiter(const CsvReader& reader, const std::string& name);
    bool take_header(const CsvReader& reader, const std::string& name, const CsvRecord& first);
    bool start_output(const CsvReader& reader, const CsvRecord& first);
    void send_rows(RowSource& source, OrderedPipeline<Batch>& pipeline, const BatchBounds& bounds);
    size_t fill_batch(Batch& batch, RowSource& source, const BatchBounds& bounds);
    void report_bad_lines();

    const TableOptions& table_;
    const std::vector<std::string> inputs_;
    TableSetup setup_;
    OutputFile& output_;
    std::ostream& err_;
    ProgressLine progress_;
    const bool flush_before_messages_;  // results on a terminal come before the messages about them
    int status_ = kExitOk;
    std::optional<int> ended_;  // a run that cannot go on: its status, with no summary and no output
    std::optional<std::vector<std::string>> first_header_;
    TextEncoder encoder_;  // the output in the first input's encoding (text_encoding.h)
    unsigned long long rows_ = 0, bad_rows_ = 0, lines_ = 0, bad_lines_ = 0, bytes_before_ = 0;
    bool stopped_ = false;     // by an output that cannot be written
    bool incomplete_ = false;  // an input could not be read to its end
    bool empty_input_ = false;  // an input without even a header row
};

void TableRun::message(const std::string& text)
{
    progress_.clear();
    if (flush_before_messages_)
        fflush(stdout);
    err_ << "tovanhost: " << text << '\n';
}

bool TableRun::emit(Batch& batch)
{
    rows_ += batch.count;
    lines_ += batch.line_count;
    bad_lines_ += batch.bad_line_count;
    for (const std::string& bad : batch.bad) {
        if (++bad_rows_ <= kShownBadLines && !table_.quiet)
            message(bad);
    }
    if (!output_.write(encoder_.encode(batch.out))) {
        stopped_ = true;
        return false;
    }
    progress_.update(batch.bytes_read, rows_);
    return true;
}

void TableRun::read_inputs()
{
    const BatchBounds bounds = batch_bounds(table_.jobs);
    const TableSetup& setup = setup_;  // complete before the first batch is evaluated
    OrderedPipeline<Batch> pipeline(table_.jobs, bounds.slots, kBytesInFlight,
                                    [&setup](Batch& batch) { evaluate(batch, setup); });
    for (const std::string& input : inputs_) {
        if (stopped_)
            break;
        read_input(input, pipeline, bounds);
        if (ended_)
            return;
    }
    if (!stopped_)
        pipeline.finish([this](Batch& batch) { return emit(batch); });
}

void TableRun::read_input(const std::string& input, OrderedPipeline<Batch>& pipeline, const BatchBounds& bounds)
{
    const InputFile file(input);
    const std::string& name = file.name();
    if (file.file() == nullptr) {
        message("cannot open " + name + ": " + file.error());
        status_ = kExitBadInput;
        incomplete_ = true;
        return;
    }
    // The reading thread only finds where records end; the threads
    // that evaluate them split their fields.
    CsvReadOptions read_options;
    read_options.delimiter = setup_.delimiter;
    read_options.form = table_.form;
    read_options.splitting = FieldSplitting::later;
    read_options.encoding = table_.encoding;
    CsvReader reader(file.file(), read_options);
    CsvRecord first;
    if (!read_first(reader, name, first) || !take_delimiter(reader, name) || !take_header(reader, name, first))
        return;
    RowSource source{name, reader, std::nullopt};
    if (!table_.header)
        source.pending_first = std::move(first);
    send_rows(source, pipeline, bounds);
    if (!stopped_ && !pipeline.finish([this](Batch& batch) { return emit(batch); }))
        return;
    bytes_before_ += reader.bytes_read();
    if (reader.read_failed() && !incomplete_) {
        message(name + ": an input error stopped reading after line " + std::to_string(reader.lines_read()) + ": " +
                read_error_text(reader));
        status_ = kExitBadInput;
        incomplete_ = true;
    }
}

// The header, or the first row where there is none; false, said why when
// that is an error, for an input that has none.
bool TableRun::read_first(CsvReader& reader, const std::string& name, CsvRecord& first)
{
    bool have_first = reader.next(first);
    while (have_first && first.blank)
        have_first = reader.next(first);
    complete_fields(first, reader.delimiter());
    if (have_first) {
        if (reader.encoding().ansi_fallback && !table_.quiet)
            message(name + ": not UTF-8, so read as " + reader.encoding().name +
                    ", the system's ANSI code page (name another with --encoding)");
        return true;
    }
    if (reader.read_failed())
        message(name + ": cannot be read: " + read_error_text(reader));
    else if (table_.header)
        message(name + ": empty, not even a header row");
    if (reader.read_failed() || table_.header)
        status_ = kExitBadInput;
    incomplete_ = incomplete_ || reader.read_failed();
    empty_input_ = empty_input_ || table_.header;
    return false;
}

// A first line sep=X sets the delimiter, unless -d (or --tsv) or the
// first input's named another, or it is one that numbers with a decimal
// comma cannot have: false, said why, then.
bool TableRun::take_delimiter(const CsvReader& reader, const std::string& name)
{
    if (reader.delimiter() == setup_.delimiter)
        return true;
    if (first_header_ || table_.delimiter_given) {
        message(name + ": its first line sep=" + reader.delimiter() + " names the delimiter '" + reader.delimiter() +
                "', where " + (first_header_ ? "the first input's is '" : "-d names '") + setup_.delimiter + "'");
        ended_ = kExitUsage;
        return false;
    }
    if (table_.decimal_mark == ',' && cuts_decimal_comma_numbers(reader.delimiter())) {
        message(name + ": its first line sep=" + reader.delimiter() + " names the delimiter '" + reader.delimiter() +
                "', which would cut numbers with a decimal comma in two: leave out --decimal-comma");
        ended_ = kExitUsage;
        return false;
    }
    setup_.delimiter = reader.delimiter();
    return true;
}

// The first input's header (or first row) sets the columns and starts
// the output; each later input must have the same header.  False when
// this input's rows are not to be read.
bool TableRun::take_header(const CsvReader& reader, const std::string& name, const CsvRecord& first)
{
    if (!first_header_) {
        std::string problem;
        bool ambiguous = false;
        const auto columns = find_columns(first, table_.a_column, table_.b_column, table_.header, setup_.delimiter,
                                          problem, ambiguous);
        if (!columns) {
            if (ambiguous) {
                message(problem);
                ended_ = kExitUsage;
            } else {
                message(name + ':' + std::to_string(first.first_line) + ": " + problem);
                ended_ = kExitBadInput;
            }
            return false;
        }
        setup_.columns = *columns;
        first_header_ = first.fields;
        return start_output(reader, first);
    }
    if (table_.header && first.fields != *first_header_) {
        message(name + ':' + std::to_string(first.first_line) +
                ": its header row differs from the first input's; each input must have the same columns");
        status_ = kExitBadInput;
        incomplete_ = true;
        return false;
    }
    return true;
}

// The output keeps the first input's form, so that a spreadsheet's
// export opens in it as it came: its encoding and byte order mark, its
// line ends, its sep= line; then the header with the functions' columns.
bool TableRun::start_output(const CsvReader& reader, const CsvRecord& first)
{
    setup_.line_end = reader.line_end();
    encoder_ = TextEncoder(reader.encoding());
    if (!output_.write(encoder_.byte_order_mark()) ||
        (reader.delimiter_named() &&
         !output_.write(encoder_.encode(std::string("sep=") + setup_.delimiter + setup_.line_end)))) {
        stopped_ = true;
        return false;
    }
    if (table_.header) {
        std::vector<std::string> row = first.fields;
        append_result_names(row, setup_.functions);
        std::string text;
        append_csv_row(text, row, setup_.delimiter, table_.form);
        text.replace(text.size() - 1, 1, setup_.line_end);
        if (!output_.write(encoder_.encode(text))) {
            stopped_ = true;
            return false;
        }
    }
    return true;
}

void TableRun::send_rows(RowSource& source, OrderedPipeline<Batch>& pipeline, const BatchBounds& bounds)
{
    auto emit = [this](Batch& batch) { return this->emit(batch); };
    while (source.more && !stopped_) {
        Batch* batch = pipeline.next(emit);
        if (batch == nullptr)
            break;
        const size_t bytes = fill_batch(*batch, source, bounds);
        batch->bytes_read = bytes_before_ + source.reader.bytes_read();
        if ((batch->count != 0 || !batch->lines.empty()) && !pipeline.submit(bytes, emit))
            break;
    }
}

// Fills `batch` from the input: a run of lines without quotes, the
// common case, as they are, or records one by one.  The bytes it will
// hold, by estimate.
size_t TableRun::fill_batch(Batch& batch, RowSource& source, const BatchBounds& bounds)
{
    batch.source = source.name;
    batch.count = 0;
    batch.lines.clear();
    batch.keep_bytes = bounds.keep_bytes;
    size_t bytes = 0;
    while (batch.count < kBatchRows && bytes < bounds.batch_bytes) {
        if (!source.pending_first &&
            (batch.count == 0 ? source.reader.next_lines(batch.lines, batch.first_line, bounds.line_bytes)
                              : source.reader.lines_ahead()))
            return batch.lines.size() * (2 + sizeof(std::string));  // at most a field per byte
        if (batch.count == batch.records.size())
            batch.records.emplace_back();
        CsvRecord& record = batch.records[batch.count];
        if (source.pending_first) {
            std::swap(record, *source.pending_first);
            source.pending_first.reset();
        } else if (!source.reader.next(record)) {
            source.more = false;
            break;
        }
        if (record.blank)
            continue;
        if (record.input_failed) {
            // Not a row: part of one.  It is reported, not evaluated.
            source.more = false;
            message(source.name + ':' + std::to_string(record.first_line) + ": " + record.error);
            status_ = kExitBadInput;
            incomplete_ = true;
            break;
        }
        bytes += record_bytes(record, setup_.delimiter);
        ++batch.count;
    }
    return bytes;
}

// Counted in lines of the input, as an editor shows them; a row read over
// several lines counts each.
void TableRun::report_bad_lines()
{
    if (bad_rows_ == 0)
        return;
    status_ = kExitBadInput;
    std::string summary = std::to_string(bad_lines_) + " of " + std::to_string(lines_) +
                          (lines_ == 1 ? " line" : " lines") + " could not be read";
    if (bad_rows_ != bad_lines_)
        summary += " (" + std::to_string(bad_rows_) + (bad_rows_ == 1 ? " row)" : " rows)");
    if (!table_.quiet && bad_rows_ > kShownBadLines)
        summary += "; the first " + std::to_string(kShownBadLines) + " are shown above";
    message(summary);
}

int TableRun::finish()
{
    if (ended_)
        return *ended_;
    progress_.clear();
    report_bad_lines();
    if ((incomplete_ || empty_input_) && !table_.output.empty()) {
        // What was read is there, but not the whole input: a file that
        // looks complete would mislead, and one emptied would lose what
        // the user had.
        message(table_.output + " not written: " +
                (incomplete_ ? "an input could not be read to its end" : "an input is empty"));
        return kExitBadInput;
    }
    if (stopped_ || !output_.commit()) {
        // A reader that has gone away is the end of the run, not an error
        // to tell anyone about.
        if (!output_.reader_gone())
            message(output_.error());
        return kExitOutputError;
    }
    return status_;
}

TableSetup table_setup(const LoadedModule& module, std::vector<const ModuleFunction*> functions,
                       const HostOptions& options, const TableOptions& table)
{
    TableSetup setup;
    setup.module = &module;
    setup.functions = std::move(functions);
    std::vector<std::string> missing = table.default_missing ? default_missing_texts() : std::vector<std::string>();
    missing.insert(missing.end(), table.missing.begin(), table.missing.end());
    setup.missing = MissingTexts(std::move(missing));
    setup.delimiter = table.delimiter;
    setup.decimal_mark = table.decimal_mark;
    setup.fp_setting = options.fp_setting;
    setup.form = table.form;
    setup.ragged = table.ragged;
    return setup;
}

int run_table_or_throw(const HostOptions& options, const TableOptions& table, std::ostream& err)
{
    const auto session = open_module(options, err);
    if (!session)
        return kExitModuleError;
    int status = kExitOk;
    auto functions = choose_functions(*session->module, table.functions, err, status);
    if (!functions)
        return status;
    OutputFile output(table.output);
    if (!output.ok()) {
        err << "tovanhost: " << output.error() << '\n';
        return kExitOutputError;
    }
    TableRun run(table, table_setup(*session->module, std::move(*functions), options, table), output, err);
    run.read_inputs();
    return run.finish();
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
