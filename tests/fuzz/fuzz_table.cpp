// Fuzz target: the whole table command, its batch pipeline and writer,
// on arbitrary bytes.
//
// The first two bytes choose the options: the delimiter, no header,
// --tsv, --ragged, the missing-value texts, and how many times the rest
// is repeated, so that short inputs still cross the read buffer (64 KiB)
// and the batches' bounds.  The rest is the input, run with one job and
// with three.  What must hold:
//   - the same bytes and status for both;
//   - status 0 or 1, and an output only with the header found;
//   - every input line accounted for: one output row per record of the
//     input (blank lines left out), read with the same options;
//   - every output row, read back, as wide as the header.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "hostkit/host_context.h"
#include "hostkit/loaded_module.h"
#include "tovanhost/commands.h"
#include "tovanhost/csv_reader.h"

namespace {

const char* module_path;
std::string work;  // a folder of this process's own

[[noreturn]] void broken(const std::string& what)
{
    fprintf(stderr, "broken: %s\n", what.c_str());
    abort();
}

void write_file(const std::string& path, const std::string& bytes)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || fclose(file) != 0)
        broken("cannot write " + path);
}

bool read_file(const std::string& path, std::string& bytes)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    bytes.clear();
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) != 0)
        bytes.append(buffer, n);
    fclose(file);
    return true;
}

// The records of `path` as the table command reads them, blank lines left out.
std::vector<tovanhost::CsvRecord> records_of(const std::string& path, char delimiter, tovanhost::TextForm form)
{
    std::vector<tovanhost::CsvRecord> records;
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        broken("cannot open " + path);
    tovanhost::CsvReadOptions options;
    options.delimiter = delimiter;
    options.form = form;
    tovanhost::CsvReader reader(file, options);
    tovanhost::CsvRecord record;
    while (reader.next(record))
        if (!record.blank)
            records.push_back(record);
    fclose(file);
    return records;
}

struct Outcome {
    int status;
    bool written;
    std::string output;
    std::string errors;
};

Outcome run(const tovanhost::TableOptions& table)
{
    const tovanhost::HostOptions host{module_path, std::nan("")};
    std::ostringstream err;
    Outcome outcome;
    outcome.status = tovanhost::run_table(host, table, err);
    outcome.errors = err.str();
    outcome.written = read_file(table.output, outcome.output);
    remove(table.output.c_str());
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* path = getenv("TOVAN_FUZZ_MODULE");
    module_path = path != nullptr ? path : TOVAN_FUZZ_MODULE_PATH;
    // Held open for the whole run, as in fuzz_text: each run loads the
    // module again, and its coverage counters must stay mapped.
    static hostkit::HostContext context;
    static hostkit::LoadedModule held(module_path, context);
    const char* tmp = getenv("TMPDIR");
    work = std::string(tmp != nullptr ? tmp : "/tmp") + "/fuzz_table." + std::to_string(getpid());
    mkdir(work.c_str(), 0700);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static const char kDelimiters[] = {',', ';', '\t', '-', '.', '|', ' ', 'e'};
    static const std::vector<std::string> kMissing[] = {{"", "NA"}, {"x"}, {"", "-"}, {" NA ", "nan"}};
    tovanhost::TableOptions table;
    table.delimiter = kDelimiters[data[0] & 7];
    table.header = (data[0] & 8) == 0;
    table.form = (data[0] & 16) != 0 ? tovanhost::TextForm::tsv : tovanhost::TextForm::csv;
    if (table.form == tovanhost::TextForm::tsv)
        table.delimiter = '\t';
    table.ragged = (data[0] & 32) != 0;
    table.missing = kMissing[data[0] >> 6];
    if (!table.header) {
        table.a_column = "1";
        table.b_column = "2";
    }
    table.quiet = true;
    const size_t repeats = 1 + data[1] % 64;
    const std::string body(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::string input;
    for (size_t i = 0; i < repeats; ++i)
        input += body;
    const std::string in = work + "/in.csv";
    write_file(in, input);
    table.inputs = {in};
    table.output = work + "/out.csv";

    table.jobs = 1;
    const Outcome one = run(table);
    table.jobs = 3;
    const Outcome three = run(table);
    if (one.status != three.status || one.written != three.written || one.output != three.output)
        broken("1 job and 3 jobs differ: status " + std::to_string(one.status) + " and " +
               std::to_string(three.status) + ", " + std::to_string(one.output.size()) + " and " +
               std::to_string(three.output.size()) + " bytes");
    if (one.status != 0 && one.status != 1)
        broken("status " + std::to_string(one.status) + ": " + one.errors);
    if (one.status == 0 && !one.errors.empty())
        broken("status 0 with messages: " + one.errors);
    const auto records = records_of(in, table.delimiter, table.form);
    if (!one.written) {
        // Nothing written: no header row to go by, said why.
        if (one.status != 1 || one.errors.empty())
            broken("no output, status " + std::to_string(one.status));
        return 0;
    }

    write_file(table.output, one.output);
    const auto rows = records_of(table.output, table.delimiter, table.form);
    remove(table.output.c_str());
    if (records.empty()) {
        if (!rows.empty())
            broken("rows out of an empty input");
        return 0;
    }
    const size_t width = records[0].fields.size() + 6;  // LOGBETA and BETA, three columns each
    // With a header, the header row and a row per record; without, a row per record.
    if (rows.size() != records.size())
        broken(std::to_string(records.size()) + " records in, " + std::to_string(rows.size()) + " rows out");
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].error.empty())
            broken("output row " + std::to_string(i + 1) + " unreadable: " + rows[i].error);
        if (rows[i].fields.size() != width)
            broken("output row " + std::to_string(i + 1) + " has " + std::to_string(rows[i].fields.size()) +
                   " fields where the header has " + std::to_string(width));
    }
    return 0;
}
