// The commands of tovanhost.  Each writes its results to `out` (or the
// table's output), its errors to `err` (one line each, starting
// "tovanhost: "), and returns the exit status (exit_codes.h).
#pragma once

#include <stddef.h>

#include <ostream>
#include <string>
#include <vector>

#include "tovanhost/host_kit.h"
#include "tovanhost/progress.h"
#include "tovanhost/text_form.h"

namespace tovanhost {

struct HostOptions {
    std::string module_path;
    double invalid_result;  // what the host stores for refused calls
    size_t refuse_allocation = 0;  // the module's n-th request for memory is refused (1-based); 0: none
    FpSetting fp_setting = {};     // in force on every thread while it calls the module
};

struct TableOptions {
    std::vector<std::string> inputs;     // file names, "-" for standard input; none: standard input
    std::string output;                  // a file name; empty: standard output
    std::string a_column = "a";          // by header name or 1-based position
    std::string b_column = "b";
    char delimiter = ',';
    bool delimiter_given = false;        // by -d or --tsv: a file's first line sep=X must agree
    char decimal_mark = '.';             // ',' with --decimal-comma, in what is read and written
    std::string encoding;                // --encoding: of inputs without a byte order mark; empty: UTF-8, checked
    TextForm form = TextForm::csv;       // tsv with --tsv: no quoting, a quote is text
    bool ragged = false;                 // rows of another width than the header's taken (fit_to_width)
    bool header = true;
    std::vector<std::string> missing;    // --na: more cells read as the host's missing value
    bool default_missing = true;         // the default missing texts too (missing_texts.h); not with --no-default-na
    std::vector<std::string> functions;  // the functions appended, in order; none: each of two arguments
    unsigned jobs = 1;                   // threads that evaluate rows
    Progress progress = Progress::automatic;
    bool quiet = false;                  // no progress line, and bad lines counted, not shown
};

int run_info(const HostOptions& options, std::ostream& out, std::ostream& err);
int run_eval(const HostOptions& options, const std::vector<std::string>& calls, std::ostream& out,
             std::ostream& err);
// Writes to table.output, or to standard output through `stdout`.
int run_table(const HostOptions& options, const TableOptions& table, std::ostream& err);

}  // namespace tovanhost
