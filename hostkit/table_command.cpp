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
#include "hostkit/table_rows.h"

namespace hostkit {

namespace {

std::string reason(const CsvReader& reader)
{
    return reader.read_error() != 0 ? strerror(reader.read_error()) : "an input error";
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
        if (reader.read_failed())
            err << "tovanhost: " << name << ": cannot be read: " << reason(reader) << '\n';
        else
            err << "tovanhost: " << name << ": empty, not even a header row\n";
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
        if (!out) {
            // Nothing more can be written; the caller reports why.
            return kExitOutputError;
        }
    }
    if (reader.read_failed()) {
        err << "tovanhost: " << name << ": an input error stopped reading after line " << record.last_line << ": "
            << reason(reader) << '\n';
        return kExitBadInput;
    }
    return status;
}

}  // namespace hostkit
