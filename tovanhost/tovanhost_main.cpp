// tovanhost: loads a function module the way the host analytics system
// does and calls its functions, from the command line.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <iostream>
#include <thread>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "hostkit/load_probe.h"
#include "tovanhost/build_identity.h"
#include "tovanhost/commands.h"
#include "tovanhost/exit_codes.h"
#include "tovanhost/module_location.h"
#include "tovanhost/module_session.h"
#include "tovanhost/number_text.h"
#include "tovanhost/utf8_console.h"
#include "tovanhost/verify_command.h"

#if !defined(TOVANHOST_VERSION) || !defined(TOVANHOST_LICENCE) || !defined(TOVANHOST_BUILD_TREE_MODULE)
#error "TOVANHOST_VERSION, TOVANHOST_LICENCE and TOVANHOST_BUILD_TREE_MODULE come from the build"
#endif

namespace {

using namespace tovanhost;

constexpr const char* kCommands[] = {"info", "eval", "table", "verify"};

const char* const kFooter = R"(Examples:
  tovanhost info
  tovanhost eval 'LOGBETA(2, 3)' 'BETA(0.5, 0.5)'
  tovanhost table data.csv > out.csv
  tovanhost verify

Without --module the module is the file named by TOVANMOD_MODULE, else
tovanmod.so (tovanmod.dll) beside the program, else ../lib/tovanmod/ from
the program's folder, else the module of the build tree.

Exit status: 0 every call answered (refusals included), 1 data that could
not be read or evaluated, 2 a wrong command line, 3 no module, not a
function module, or memory refused, 4 output that could not be written.
)";

// The module to load when --module is not given; empty, with the places
// looked at in `looked_at`, when there is none.
std::string default_module(const char* argv0, std::vector<std::string>& looked_at)
{
    return find_default_module(argv0, TOVANHOST_BUILD_TREE_MODULE, looked_at);
}

void say_no_module(const std::vector<std::string>& looked_at, std::ostream& err)
{
    err << "tovanhost: no module found; give one with --module PATH or TOVANMOD_MODULE=PATH (looked at";
    for (size_t i = 0; i < looked_at.size(); ++i)
        err << (i == 0 ? " " : ", ") << looked_at[i];
    err << ")\n";
}

int print_version(const char* argv0)
{
    std::cout << "tovanhost " << build_identity() << '\n';
    std::vector<std::string> looked_at;
    const std::string path = default_module(argv0, looked_at);
    if (path.empty()) {
        std::cout << "module:    none found\n";
    } else {
        const ModuleVersion version = module_version(path);
        if (version.loaded)
            std::cout << "module:    " << version.name << ' ' << version.version << ", release " << version.release
                      << ", built " << version.build_date << "\n           from " << path << '\n';
        else
            std::cout << "module:    none loaded: " << version.why << '\n';
    }
    std::cout << TOVANHOST_LICENCE "\n";
    return kExitOk;
}

// `status`, unless what was written to standard output never reached its
// reader: results, help or a version that were lost are a failure, not a
// success with nothing to show.
int standard_output_status(int status)
{
    errno = 0;
    std::cout.flush();
    if (!std::cout || fflush(stdout) != 0 || ferror(stdout)) {
        if (errno == EPIPE)
            return kExitOutputError;  // the reader has gone: nothing to tell it
        std::cerr << "tovanhost: cannot write standard output" << (errno != 0 ? ": " : "")
                  << (errno != 0 ? strerror(errno) : "") << '\n';
        return kExitOutputError;
    }
    return status;
}

// Only the first word can be the command; say so plainly when it is none.
bool unknown_command(int argc, char** argv)
{
    if (argc < 2 || argv[1][0] == '-')
        return false;
    for (const char* command : kCommands)
        if (strcmp(argv[1], command) == 0)
            return false;
    std::cerr << "tovanhost: unknown command '" << argv[1] << "'; the commands are info, eval, table and verify "
              << "(tovanhost --help)\n";
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const Utf8Args utf8_args(argc, argv);
    if (const int probed = hostkit::answer_load_probe(argc, argv); probed >= 0)
        return probed;
    use_unicode_console();
    if (unknown_command(argc, argv))
        return kExitUsage;

    CLI::App app{"Loads a function module as the host analytics system does, and calls its functions."};
    app.name("tovanhost");
    app.require_subcommand(0, 1);
    app.footer(kFooter);
    // On Windows CLI11 would take /path arguments for /option; subcommands
    // inherit this setting, so it comes before them.
    app.allow_windows_style_options(false);
    bool version = false;
    app.add_flag("--version", version, "Show tovanhost's version and the module's, then exit");

    std::string module_path;
    bool module_given = false;  // an empty --module is a mistake to report, not a default
    std::string invalid_result_text = "nan";
    size_t refuse_allocation = 0;
    std::string precision_text, rounding_text;
    auto add_host_options = [&](CLI::App* command) {
        command->add_option("--module", module_path, "The module file (default: see tovanhost --help)")
            ->type_name("PATH")
            ->each([&](const std::string&) { module_given = true; });
        command
            ->add_option("--invalid-result", invalid_result_text,
                         "What the host stores as invalid_result, for refused calls (--invalid-result=-inf)")
            ->type_name("NUMBER")
            ->capture_default_str();
        command
            ->add_option("--x87-precision", precision_text,
                         "x87 precision the module is called at: 24, 53 (most 32-bit Windows hosts) or 64 "
                         "(default: the process's own)")
            ->type_name("BITS")
            ->check(CLI::IsMember({"24", "53", "64"}));
        command
            ->add_option("--rounding", rounding_text,
                         "Rounding direction of the x87 unit and SSE for the calls (default: the process's own)")
            ->type_name("nearest|down|up|zero")
            ->check(CLI::IsMember({"nearest", "down", "up", "zero"}));
        command
            ->add_option("--refuse-allocation", refuse_allocation,
                         "Refuse the module's N-th request for memory (1 for the first; 0, the default, "
                         "refuses none), to see how it takes a host that has none")
            ->type_name("N")
            ->group("Testing the module");
    };

    CLI::App* info = app.add_subcommand("info", "Show what the module says about itself and its functions");
    add_host_options(info);
    info->footer("Example:\n  tovanhost info --module ./tovanmod.so --x87-precision 53\n");

    std::vector<std::string> calls;
    CLI::App* eval = app.add_subcommand("eval", "Evaluate calls such as 'LOGBETA(2, 3)', one result per line");
    add_host_options(eval);
    eval->add_option("call", calls, "NAME(number, number); numbers as strtod reads them, inf and nan included")
        ->type_name("CALL")
        ->required();
    eval->footer("Examples:\n  tovanhost eval 'LOGBETA(2, 3)' 'BETA(1e-310, 2)'\n"
                 "  tovanhost eval --x87-precision 53 'BETA(0.5, 120.25)'\n");

    TableOptions table_options;
    std::string delimiter_text;
    bool tsv = false, no_header = false, quiet = false, progress = false, decimal_comma = false, ragged = false;
    std::vector<std::string> missing, function_names;
    unsigned jobs = 0;
    CLI::App* table = app.add_subcommand(
        "table", "Read delimited rows with two argument columns, write them back with each function's value, "
                 "status and marked argument appended");
    add_host_options(table);
    table->add_option("file", table_options.inputs, "Input files, each with the same header row; - or none: standard input")
        ->type_name("FILE");
    CLI::Option* output_option =
        table->add_option("-o,--output", table_options.output,
                          "Write to FILE (put in place only when written whole, with the old file's "
                          "permissions) instead of standard output; - is standard output")
            ->type_name("FILE");
    table->add_option("--a", table_options.a_column,
                      "The first argument's column, by header name or position from 1, or #N for position N; a "
                      "value that names one column and is the position of another is refused")
        ->type_name("COL")
        ->capture_default_str();
    table->add_option("--b", table_options.b_column, "The second argument's column")
        ->type_name("COL")
        ->capture_default_str();
    CLI::Option* delimiter_option =
        table->add_option("-d,--delimiter", delimiter_text,
                          "Field delimiter, one byte ('\\t' for a tab, with CSV quoting still; default ,)")
            ->type_name("CHAR");
    table->add_flag("--tsv", tsv,
                    "Tab-separated text in and out, without quoting: a quote is text; in the output a tab, CR or LF "
                    "inside a field is written \\t, \\r, \\n");
    table->add_flag("--ragged", ragged,
                    "Take rows of another width than the header's: short rows padded with empty fields, extra "
                    "fields dropped when empty; a row whose extra fields hold text is a bad line, written back whole "
                    "(default: each row must be as wide as the header)");
    table->add_flag("--no-header", no_header, "The first row is data; --a and --b are positions");
    table->add_flag("--decimal-comma", decimal_comma,
                    "Numbers have a decimal comma (0,5 and 1,5e-3), in the cells read and the values written; "
                    "a '.' in a number is then refused, as it may separate thousands. Needs -d or --tsv");
    table->add_option("--na", missing,
                      "A cell read as a missing value, passed to the module as the host's missing NaN "
                      "(repeatable; default: the empty cell and NA)")
        ->type_name("TEXT")
        ->allow_extra_args(false);
    table->add_option("--functions", function_names,
                      "The functions appended, in this order (default: each of two arguments the module has); "
                      "a name the header already has gets a suffix, NAME_2")
        ->type_name("NAME,NAME")
        ->delimiter(',')
        ->allow_extra_args(false);
    table->add_option("-j,--jobs", jobs, "Threads that evaluate rows (default: the number of CPUs)")
        ->type_name("N")
        ->check(CLI::Range(1u, 1024u));
    table->add_flag("--progress", progress, "Show a progress line on standard error even when it is not a terminal");
    table->add_flag("-q,--quiet", quiet, "No progress line, and bad lines counted, not shown");
    table->footer("Examples:\n"
                  "  tovanhost table data.csv -o results.csv\n"
                  "  tovanhost table -d ';' --a alpha --b beta --na '' --na '.' data.csv\n"
                  "  tovanhost table --no-header --a 2 --b 3 --functions BETA - < pairs.csv\n"
                  "  tovanhost table -d \";\" --decimal-comma --a Länge --b Höhe export.csv -o result.csv\n"
                  "\nOutput: each row, then NAME, NAME_status (0, or the module's status) and NAME_marked\n"
                  "(a, b or empty) for each function.  A row that cannot be read is written back with\n"
                  "its error in the status columns; the first 20 are also shown on standard error.\n"
                  "The output keeps the first input's byte order mark, and its CR LF line ends when\n"
                  "its first line ends so (LF otherwise, on every system).\n");

    VerifyOptions verify_options;
    CLI::App* verify = app.add_subcommand(
        "verify", "Check the module where it is deployed: its file against SHA256SUMS, its records, and its "
                  "results against the release's reference results");
    add_host_options(verify);
    verify->add_option("--reference", verify_options.reference,
                       std::string("The reference results (default: ") + kReferenceResultsFile +
                           " beside the module, else beside the program)")
        ->type_name("FILE");
    verify->footer("Examples:\n  tovanhost verify\n  tovanhost verify --module ./tovanmod.so --x87-precision 53\n"
                   "\nEach check is one line, then the verdict: 'verified'; 'verified on another processor: ...'\n"
                   "when results differ only as the release allows on another processor (BETA by 1 ulp\n"
                   "through the x87 f2xm1); or 'NOT verified' with the first calls that differ.\n"
                   "Exit status: 0 verified, 1 not verified, 3 the module cannot be loaded.\n");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << (app.get_subcommands().empty() ? app.help() : app.get_subcommands().front()->help());
        return standard_output_status(kExitOk);
    } catch (const CLI::CallForAllHelp&) {
        std::cout << app.help("", CLI::AppFormatMode::All);
        return standard_output_status(kExitOk);
    } catch (const CLI::ParseError& error) {
        std::cerr << "tovanhost: " << error.what() << " (tovanhost --help)\n";
        return kExitUsage;
    }
    if (version)
        return standard_output_status(print_version(argv[0]));
    if (app.get_subcommands().empty()) {
        std::cerr << "tovanhost: a command is needed: info, eval, table or verify (tovanhost --help)\n";
        return kExitUsage;
    }

    const auto invalid_result = parse_number(invalid_result_text);
    if (!invalid_result) {
        std::cerr << "tovanhost: --invalid-result: '" << invalid_result_text << "' is not a number\n";
        return kExitUsage;
    }
    FpSetting fp_setting;
    if (!precision_text.empty())
        fp_setting.precision_bits = parse_precision(precision_text);
    if (!rounding_text.empty())
        fp_setting.rounding = parse_rounding(rounding_text);

    if (table->parsed()) {
        if (tsv && !delimiter_text.empty()) {
            std::cerr << "tovanhost: --tsv and -d both name a delimiter; give one\n";
            return kExitUsage;
        }
        // An empty -o or -d is a slip (an unset variable, say), not a
        // request for the default.
        if (output_option->count() != 0 && table_options.output.empty()) {
            std::cerr << "tovanhost: -o: the file name is empty (- for standard output)\n";
            return kExitUsage;
        }
        if (table_options.output == "-")
            table_options.output.clear();
        if (delimiter_option->count() != 0 && delimiter_text.empty()) {
            std::cerr << "tovanhost: -d: the delimiter is empty; give one byte ('\\t' for a tab)\n";
            return kExitUsage;
        }
        if (tsv || delimiter_text == "\\t")
            delimiter_text = "\t";
        table_options.tsv = tsv;
        table_options.ragged = ragged;
        if (!delimiter_text.empty()) {
            if (delimiter_text.size() != 1 || delimiter_text[0] == '"' || delimiter_text[0] == '\n' ||
                delimiter_text[0] == '\r') {
                std::cerr << "tovanhost: -d: the delimiter is one byte other than a quote or a line break, not '"
                          << delimiter_text << "'\n";
                return kExitUsage;
            }
            table_options.delimiter = delimiter_text[0];
        }
        if (decimal_comma) {
            if (table_options.delimiter == ',' || table_options.delimiter == '.') {
                std::cerr << "tovanhost: --decimal-comma needs a delimiter other than '"
                          << table_options.delimiter << "', which would cut its numbers in two; give -d \";\" "
                          << "or --tsv\n";
                return kExitUsage;
            }
            table_options.decimal_mark = ',';
        }
        table_options.header = !no_header;
        if (!missing.empty())
            table_options.missing = missing;
        table_options.functions = function_names;
        table_options.jobs = jobs != 0 ? jobs : std::max(1u, std::thread::hardware_concurrency());
        table_options.quiet = quiet;
        table_options.progress = quiet ? Progress::never : progress ? Progress::always : Progress::automatic;
        if (!table_options.header && (table_options.a_column == "a" || table_options.b_column == "b")) {
            std::cerr << "tovanhost: --no-header: give the argument columns by position, --a 1 --b 2\n";
            return kExitUsage;
        }
    }

    if (!module_given) {
        std::vector<std::string> looked_at;
        module_path = default_module(argv[0], looked_at);
        if (module_path.empty()) {
            say_no_module(looked_at, std::cerr);
            return kExitModuleError;
        }
    }
    const HostOptions options{module_path, *invalid_result, refuse_allocation, fp_setting};

    // The table writes its own output and reports its own failures.
    if (table->parsed())
        return run_table(options, table_options, std::cerr);

    verify_options.program_folder = program_folder(argv[0]);
    return standard_output_status(info->parsed()     ? run_info(options, std::cout, std::cerr)
                                  : verify->parsed() ? run_verify(options, verify_options, std::cout, std::cerr)
                                                     : run_eval(options, calls, std::cout, std::cerr));
}
