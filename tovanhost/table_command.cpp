// tovanhost table: delimited rows in, the same rows out with each chosen
// function's value, status and marked argument appended.
//
// Rows go through in batches: one thread reads them and writes the
// results in input order, while `jobs` threads evaluate batches (the
// module is reentrant; each call has its own call record).  A batch is
// evaluated the same way whichever thread takes it, so the output is the
// same, byte for byte, for any number of threads.  Memory stays bounded:
// a few batches per thread are in flight at once.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <charconv>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "tovanhost/commands.h"
#include "tovanhost/csv_reader.h"
#include "tovanhost/csv_writer.h"
#include "tovanhost/exit_codes.h"
#include "tovanhost/module_session.h"
#include "tovanhost/number_text.h"
#include "tovanhost/output_file.h"
#include "tovanhost/progress.h"
#include "tovanhost/table_rows.h"

namespace tovanhost {

namespace {

constexpr size_t kBatchRows = 2048;
// Lines without quotes go to a batch as one run of bytes, at most this many.
constexpr size_t kBatchLineBytes = 16 * 1024;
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
    FpSetting fp_setting;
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
    // Scratch, kept from batch to batch.
    std::vector<double> args;
    std::vector<std::string> problem;  // empty for a row that can be evaluated
    std::vector<CallOutcome> results;
};

void append_number(std::string& out, double value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

void append_integer(std::string& out, long long value)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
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
    batch.out.clear();
    batch.bad.clear();
    batch.args.resize(2 * n);
    batch.problem.resize(n);
    batch.results.resize(n * functions);

    std::vector<double> args;
    for (size_t i = 0; i < n; ++i) {
        CsvRecord& record = batch.records[i];
        complete_fields(record, delimiter);
        batch.problem[i].clear();
        if (const auto bad = check_row(record, setup.columns, setup.missing, args)) {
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
        if (batch.problem[i].empty()) {
            for (size_t j = 0; j < record.fields.size(); ++j) {
                if (j != 0)
                    batch.out += delimiter;
                append_csv_field(batch.out, record.fields[j], delimiter);
            }
            for (size_t f = 0; f < functions; ++f) {
                const CallOutcome& result = batch.results[i * functions + f];
                batch.out += delimiter;
                append_number(batch.out, result.result);
                batch.out += delimiter;
                append_integer(batch.out, result.status);
                batch.out += delimiter;
                if (result.status != 0)
                    for (int k = 0; k < 2; ++k)
                        if (result.marked >> k & 1) {
                            batch.out += kArgumentNames[k];
                            break;
                        }
            }
        } else {
            const std::string where = line_text(record);
            const std::vector<std::string> fields = original_fields(record, setup.columns);
            for (size_t j = 0; j < fields.size(); ++j) {
                if (j != 0)
                    batch.out += delimiter;
                append_csv_field(batch.out, fields[j], delimiter);
            }
            const std::string status = "error: " + where + ": " + batch.problem[i];
            for (size_t f = 0; f < functions; ++f) {
                batch.out += delimiter;
                batch.out += delimiter;
                append_csv_field(batch.out, status, delimiter);
                batch.out += delimiter;
            }
            batch.bad.push_back(batch.source + ':' + std::to_string(record.first_line) + ": " + batch.problem[i]);
        }
        batch.out += '\n';
    }
}

// Batches evaluated by worker threads and handed back in order; with one
// job, evaluated at once on the calling thread.
class Pipeline {
public:
    Pipeline(const TableSetup& setup, unsigned jobs) : setup_(setup), slots_(jobs > 1 ? 3 * jobs : 1)
    {
        if (jobs > 1)
            for (unsigned i = 0; i < jobs; ++i)
                workers_.emplace_back([this] { work(); });
    }
    ~Pipeline()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
        }
        work_ready_.notify_all();
        for (std::thread& worker : workers_)
            worker.join();
    }

    // The batch to fill next; `emit` takes finished batches, in order,
    // until one is free.  False when emit asked to stop.
    template <class Emit>
    Batch* next(Emit&& emit)
    {
        while (submitted_ - emitted_ >= slots_.size())
            if (!emit_one(emit))
                return nullptr;
        return &slots_[submitted_ % slots_.size()].batch;
    }

    template <class Emit>
    bool submit(Emit&& emit)
    {
        Slot& slot = slots_[submitted_ % slots_.size()];
        ++submitted_;
        if (workers_.empty()) {
            evaluate(slot.batch, setup_);
            slot.done = true;
        } else {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                queue_.push_back(&slot);
            }
            work_ready_.notify_one();
        }
        // Whatever is finished already goes out now.
        while (emitted_ < submitted_ && finished(slots_[emitted_ % slots_.size()]))
            if (!emit_one(emit))
                return false;
        return true;
    }

    template <class Emit>
    bool finish(Emit&& emit)
    {
        while (emitted_ < submitted_)
            if (!emit_one(emit))
                return false;
        return true;
    }

private:
    struct Slot {
        Batch batch;
        bool done = false;
    };

    bool finished(Slot& slot)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return slot.done;
    }

    template <class Emit>
    bool emit_one(Emit& emit)
    {
        Slot& slot = slots_[emitted_ % slots_.size()];
        {
            std::unique_lock<std::mutex> lock(mutex_);
            batch_done_.wait(lock, [&] { return slot.done; });
            slot.done = false;
        }
        ++emitted_;
        return emit(slot.batch);
    }

    void work()
    {
        for (;;) {
            Slot* slot;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                work_ready_.wait(lock, [&] { return closing_ || !queue_.empty(); });
                if (queue_.empty())
                    return;
                slot = queue_.front();
                queue_.pop_front();
            }
            evaluate(slot->batch, setup_);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                slot->done = true;
            }
            batch_done_.notify_all();
        }
    }

    const TableSetup& setup_;
    std::vector<Slot> slots_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable work_ready_, batch_done_;
    std::deque<Slot*> queue_;
    bool closing_ = false;
    unsigned long long submitted_ = 0, emitted_ = 0;
};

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
    struct stat info;
    if (input == "-" || stat(input.c_str(), &info) != 0 || (info.st_mode & S_IFMT) != S_IFREG)
        return 0;
    return static_cast<unsigned long long>(info.st_size);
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
        if (function == nullptr)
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

}  // namespace

int run_table(const HostOptions& options, const TableOptions& table, std::ostream& err)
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

    TableSetup setup{&module, *functions, {}, table.missing, table.delimiter, options.fp_setting};
    std::optional<std::vector<std::string>> first_header;
    unsigned long long rows = 0, bad_rows = 0, bytes_before = 0;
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
        Pipeline pipeline(setup, table.jobs);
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
            FILE* file = from_stdin ? stdin : fopen(input.c_str(), "rb");
            if (file == nullptr) {
                message("cannot open " + name + ": " + strerror(errno));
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
            CsvReader reader(file, CsvReader::kDefaultMaxRecordBytes, table.delimiter, true);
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
                const auto columns =
                    find_columns(first, table.a_column, table.b_column, table.header, table.delimiter, problem);
                if (!columns) {
                    message(name + ':' + std::to_string(first.first_line) + ": " + problem);
                    return kExitBadInput;
                }
                setup.columns = *columns;
                first_header = first.fields;
                if (table.header) {
                    std::vector<std::string> row = first.fields;
                    for (const ModuleFunction* function : setup.functions) {
                        row.push_back(function->name);
                        row.push_back(function->name + "_status");
                        row.push_back(function->name + "_marked");
                    }
                    std::string text;
                    append_csv_row(text, row, table.delimiter);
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
                batch->records.reserve(kBatchRows);
                while (batch->count < kBatchRows) {
                    // Lines without quotes, the common case, go as they are,
                    // in a batch of their own.
                    if (!pending_first && (batch->count == 0 ? reader.next_lines(batch->lines, batch->first_line,
                                                                                   kBatchLineBytes)
                                                             : reader.lines_ahead()))
                        break;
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
                    ++batch->count;
                }
                batch->bytes_read = bytes_before + reader.bytes_read();
                if ((batch->count != 0 || !batch->lines.empty()) && !pipeline.submit(emit))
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
        std::string summary = std::to_string(bad_rows) + " of " + std::to_string(rows) +
                              (rows == 1 ? " line" : " lines") + " could not be read";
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

}  // namespace tovanhost
