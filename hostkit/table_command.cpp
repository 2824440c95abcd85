// tovanhost table: a CSV file with columns a and b in, the same rows out
// with each two-argument function of the module and its status appended.
// One record at a time, so any number of rows runs in constant memory.
// A bad line is reported on err with its line number and written out as
// a row whose status columns say "error: ...", and the rest goes on.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <optional>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "hostkit/commands.h"
#include "hostkit/csv_reader.h"
#include "hostkit/csv_writer.h"
#include "hostkit/exit_codes.h"
#include "hostkit/module_session.h"
#include "hostkit/number_text.h"

namespace hostkit {

namespace {

constexpr const char* kColumnNames[2] = {"a", "b"};

// Where the arguments are in each row.
struct Columns {
    size_t width = 0;          // fields per row, from the header
    size_t index[2] = {0, 0};  // of a and of b
};

bool is_column(const std::string& header_field, const char* name)
{
    const std::string_view text = trim(header_field);
    return text.size() == 1 && (text[0] == name[0] || text[0] == name[0] - 'a' + 'A');
}

// The header's columns a and b; nothing, with `problem` set, when the header does not name each once.
std::optional<Columns> find_columns(const CsvRecord& header, std::string& problem)
{
    if (!header.error.empty()) {
        problem = "header: " + header.error;
        return std::nullopt;
    }
    Columns columns;
    columns.width = header.fields.size();
    for (int k = 0; k < 2; ++k) {
        int found = 0;
        for (size_t i = 0; i < header.fields.size(); ++i)
            if (is_column(header.fields[i], kColumnNames[k])) {
                columns.index[k] = i;
                ++found;
            }
        if (found != 1) {
            problem = std::string("the header row ") + (found == 0 ? "names no column " : "names more than one column ") +
                      kColumnNames[k];
            return std::nullopt;
        }
    }
    return columns;
}

std::string line_text(const CsvRecord& record)
{
    if (record.first_line == record.last_line)
        return "line " + std::to_string(record.first_line);
    return "lines " + std::to_string(record.first_line) + "-" + std::to_string(record.last_line);
}

std::string status_text(const CallOutcome& outcome)
{
    std::string text = std::to_string(outcome.status);
    if (outcome.status != 0)
        if (const size_t marked = outcome.first_marked())
            text += std::string(" (") + kColumnNames[marked - 1] + " marked)";
    return text;
}

// Why `record` cannot be evaluated, or nothing; fills `args` when it can.
std::optional<std::string> check_row(const CsvRecord& record, const Columns& columns, std::vector<double>& args)
{
    if (!record.error.empty())
        return record.error;
    if (record.blank)
        return std::string("empty line");
    if (record.fields.size() != columns.width)
        return std::to_string(record.fields.size()) + " fields where the header has " + std::to_string(columns.width);
    args.clear();
    for (int k = 0; k < 2; ++k) {
        const std::string& text = record.fields[columns.index[k]];
        const auto value = parse_number(text);
        if (!value)
            return std::string("column ") + kColumnNames[k] + ": '" + text + "' is not a number";
        args.push_back(*value);
    }
    return std::nullopt;
}

// The original fields as far as they can be trusted, one per header column.
std::vector<std::string> original_fields(const CsvRecord& record, const Columns& columns)
{
    std::vector<std::string> fields;
    if (record.error.empty())
        fields = record.fields;
    fields.resize(columns.width);
    return fields;
}

}  // namespace

int run_table(const HostOptions& options, const std::string& input, std::ostream& out, std::ostream& err)
{
    const auto session = open_module(options, err);
    if (!session)
        return kExitModuleError;
    const LoadedModule& module = *session->module;
    std::vector<const ModuleFunction*> functions;
    for (const ModuleFunction& function : module.functions())
        if (function.min_args <= 2 && function.max_args >= 2)
            functions.push_back(&function);
    if (functions.empty()) {
        err << "tovanhost: the module has no function of two arguments (it has " << function_names(module) << ")\n";
        return kExitModuleError;
    }

    const bool from_stdin = input == "-";
#ifdef _WIN32
    // The reader takes CR LF itself, and a byte 0x1A is data, not the end.
    if (from_stdin)
        _setmode(_fileno(stdin), _O_BINARY);
#endif
    const std::string name = from_stdin ? "stdin" : input;
    FILE* file = from_stdin ? stdin : fopen(input.c_str(), "rb");
    if (file == nullptr) {
        err << "tovanhost: cannot open " << name << ": " << strerror(errno) << '\n';
        return kExitBadInput;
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

    CsvReader reader(file);
    CsvRecord record;
    if (!reader.next(record)) {
        err << "tovanhost: " << name << ": " << (reader.read_failed() ? "cannot be read" : "no header row") << '\n';
        return kExitBadInput;
    }
    std::string problem;
    const auto columns = find_columns(record, problem);
    if (!columns) {
        err << "tovanhost: " << name << ':' << record.first_line << ": " << problem << '\n';
        return kExitBadInput;
    }
    std::vector<std::string> row = record.fields;
    for (const ModuleFunction* function : functions) {
        row.push_back(function->name);
        row.push_back(function->name + "_status");
    }
    write_csv_row(out, row);

    int status = kExitOk;
    std::vector<double> args;
    while (reader.next(record)) {
        row = original_fields(record, *columns);
        if (const auto bad = check_row(record, *columns, args)) {
            const std::string message = line_text(record) + ": " + *bad;
            out.flush();
            err << "tovanhost: " << name << ':' << record.first_line << ": " << *bad << '\n';
            for (size_t i = 0; i < functions.size(); ++i) {
                row.emplace_back();
                row.push_back("error: " + message);
            }
            status = kExitBadInput;
        } else {
            for (const ModuleFunction* function : functions) {
                const CallOutcome outcome = module.call(*function, args);
                row.push_back(format_number(outcome.result));
                row.push_back(status_text(outcome));
            }
        }
        write_csv_row(out, row);
    }
    if (reader.read_failed()) {
        err << "tovanhost: " << name << ": an input error stopped reading after line " << record.last_line << '\n';
        return kExitBadInput;
    }
    return status;
}

}  // namespace hostkit
