// A batch of the table command's rows: what the reading thread fills,
// and what a thread that evaluates it makes of it, the rows' text.  A
// batch is evaluated the same way whichever thread takes it, so that the
// output is the same, byte for byte, for any number of threads.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "tovanhost/csv_reader.h"
#include "tovanhost/host_kit.h"
#include "tovanhost/missing_texts.h"
#include "tovanhost/table_rows.h"
#include "tovanhost/text_form.h"

namespace tovanhost {

// Rows in a batch at most.
inline constexpr size_t kBatchRows = 2048;

// What every batch is evaluated with.
struct TableSetup {
    const LoadedModule* module = nullptr;
    std::vector<const ModuleFunction*> functions;
    Columns columns;
    MissingTexts missing;
    char delimiter = ',';
    char decimal_mark = '.';
    const char* line_end = "\n";  // as the first input's first line ends: "\n", "\r\n" or "\r"
    FpSetting fp_setting;
    TextForm form = TextForm::csv;
    bool ragged = false;  // rows of another width than the header's taken (fit_to_width)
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
size_t record_bytes(const CsvRecord& record, char delimiter);

// Reads the batch's numbers, calls the module under the host's setting,
// and writes the rows to batch.out, bad ones with their error.
void evaluate(Batch& batch, const TableSetup& setup);

}  // namespace tovanhost
