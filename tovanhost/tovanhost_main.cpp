// tovanhost: loads a function module the way the host analytics system
// does and calls its functions, from the command line.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "hostkit/load_probe.h"
#include "hostkit/user_files.h"
#include "tovanhost/build_identity.h"
#include "tovanhost/commands.h"
#include "tovanhost/exit_codes.h"
#include "tovanhost/missing_texts.h"
#include "tovanhost/module_location.h"
#include "tovanhost/module_session.h"
#include "tovanhost/number_text.h"
#include "tovanhost/output_file.h"
#include "tovanhost/text_encoding.h"
#include "tovanhost/shell_words.h"
#include "tovanhost/shown_text.h"
#include "tovanhost/utf8_console.h"
#include "tovanhost/verify_command.h"

#if !defined(TOVANHOST_VERSION) || !defined(TOVANHOST_LICENCE) || !defined(TOVANHOST_BUILD_TREE_MODULE)
#error "TOVANHOST_VERSION, TOVANHOST_LICENCE and TOVANHOST_BUILD_TREE_MODULE come from the build"
#endif

namespace {

using namespace tovanhost;

// The words accepted as a command in the first position. unknown_command checks argv[1] against
// this list before CLI11 parses, so it must name the same commands CommandLine adds as
// subcommands. A command missing here would be reported as unknown.
constexpr const char* kCommands[] = {"info", "eval", "table", "verify"};

// A command as typed into the user's shell: the program's name, then `rest`.
std::string typed(const std::string& rest)
{
    // Makes one help line: two spaces, the program's name, `rest`, then a newline. For example,
    // typed("verify") gives "  <kProgramName> verify\n", so several examples joined together stack
    // as indented lines.
    return std::string("  ") + kProgramName + " " + rest + "\n";
}

std::string local_module()
{
    // kThisFolder joined with kModuleFileName, with no separator added. Its only use is in the
    // help examples for --module.
    return std::string(kThisFolder) + kModuleFileName;
}

std::string main_footer()
{
    // Fixed text. The lookup order, the status numbers and the exit statuses it describes are
    // written out here, not taken from the code that applies them. Changing that code means
    // changing this text by hand.
    return "Examples:\n" + typed("info") + typed("eval " + shell_quoted("LOGBETA(2, 3)") + " " + shell_quoted("BETA(0.5, 0.5)")) +
           typed("table data.csv > out.csv") + typed("verify") +
           "\nWithout --module the module is the file named by TOVANMOD_MODULE, else\n" + kModuleFileName +
           " beside the program, else ../lib/tovanmod/ from the program's\n"
           "folder, else the module of the build tree.\n"
           "\nStatus, as eval shows it and a table writes it in NAME_status: 0, the value is\n"
           "the function's; 120836, the call was refused, and the value is the host's\n"
           "invalid_result (nan unless --invalid-result says otherwise): an argument is\n"
           "missing (an empty cell, NA, a spreadsheet's error value) or not a positive\n"
           "number, and NAME_marked names it (a or b); or, with NAME_marked empty, the\n"
           "value lies beyond the double range (BETA of tiny arguments).  A refusal is an\n"
           "answer, not an error.\n"
           "\nExit status: 0 every call answered (refusals included), 1 data that could\n"
           "not be read or evaluated, 2 a wrong command line, 3 no module, not a\n"
           "function module, or memory refused, 4 output that could not be written.\n";
}

// The module to load when --module is not given; empty, with the places
// looked at in `looked_at`, when there is none.
std::string default_module(const char* argv0, std::vector<std::string>& looked_at)
{
    // TOVANHOST_BUILD_TREE_MODULE is required at compile time by the #error check above. So this
    // call always has a build-tree path to pass as the last place to look.
    return find_default_module(argv0, TOVANHOST_BUILD_TREE_MODULE, looked_at);
}

void say_no_module(const std::vector<std::string>& looked_at, std::ostream& err)
{
    // The message names both ways to give a module, then lists the places looked at in
    // parentheses.
    err << "tovanhost: no module found; give one with --module PATH or " << kSetEnvironment
        << "TOVANMOD_MODULE=PATH (looked at";
    // The first place gets a leading space and each later one ", ". For example, {"x", "y"} gives
    // "(looked at x, y)". An empty list leaves "(looked at)".
    for (size_t i = 0; i < looked_at.size(); ++i)
        err << (i == 0 ? " " : ", ") << looked_at[i];
    err << ")\n";
}

int print_version(const char* argv0)
{
    // Everything here goes to std::cout. parse passes the result through standard_output_status,
    // so a version that could not be written still ends in the output error status.
    std::cout << "tovanhost " << build_identity() << '\n';
    std::vector<std::string> looked_at;
    // Only the default lookup is used. Any --module belongs to a subcommand and does not change
    // what --version shows.
    const std::string path = default_module(argv0, looked_at);
    // Finding no module is not an error for --version: the status stays kExitOk.
    if (path.empty()) {
        std::cout << "module:    none found\n";
    } else {
        // module_version loads the module to ask it. When that fails, `why` is shown instead, and
        // the status is still kExitOk.
        const ModuleVersion version = module_version(path);
        if (version.loaded)
            std::cout << "module:    " << version.name << ' ' << version.version << ", release " << version.release
                      << ", built " << version.build_date << "\n           from " << path << '\n';
        else
            std::cout << "module:    none loaded: " << version.why << '\n';
    }
    // The licence is pasted onto "\n" by string-literal concatenation, so TOVANHOST_LICENCE must
    // expand to a string literal.
    std::cout << TOVANHOST_LICENCE "\n";
    return kExitOk;
}

// `status`, unless what was written to standard output never reached its
// reader: results, help or a version that were lost are a failure, not a
// success with nothing to show.  `write_error`: the system's error for a
// write that failed before, when the flush finds none of its own.
int standard_output_status(int status, int write_error = 0)
{
    // errno is cleared so that an errno seen after the flush comes from this flush, not from
    // something earlier.
    errno = 0;
    // Flushes the C++ stream first, then C stdio beneath it. Both are checked because text may sit
    // in either buffer.
    std::cout.flush();
    // !std::cout also catches a failure flag left by any earlier write to std::cout, and ferror
    // catches an earlier stdio error. A write lost long before this point is therefore still
    // reported here.
    if (!std::cout || fflush(stdout) != 0 || ferror(stdout)) {
        // When the flush set no errno (the error happened in an earlier write), the caller's
        // write_error is used. If that is also 0, the message carries no reason.
        const int error = errno != 0 ? errno : write_error;
        // EPIPE means the reading end of a pipe has closed. No message is printed, since no one is
        // left to read standard output, but the status is still the output error.
        if (error == EPIPE)
            return kExitOutputError;  // the reader has gone: nothing to tell it
        // The ": reason" part is added only when an error number is known.
        std::cerr << "tovanhost: cannot write standard output" << (error != 0 ? ": " : "")
                  << (error != 0 ? strerror(error) : "") << '\n';
        return kExitOutputError;
    }
    return status;
}

// Help longer than the output's buffer fails as it is written, not when
// it is flushed: the error is taken then.
int print_help(const std::string& text)
{
    // errno is cleared before writing, so an error set while the long text is written survives and
    // is passed on as write_error. standard_output_status clears errno again before its own flush.
    errno = 0;
    std::cout << text;
    return standard_output_status(kExitOk, errno);
}

bool is_file(const char* path)
{
    // Only a regular file counts. Any other kind that look_at reports, or a path that is not
    // there, gives false.
    return hostkit::look_at(path).kind == hostkit::FileKind::regular;
}

// `input` with "-results" before its extension (which holds no slash or
// backslash), as the table command to type for it names its output.
std::string results_path(const std::string& input)
{
    // Uses the last dot. Traced cases: "data.csv" becomes "data-results.csv". "old.v2/data" has a
    // slash after the dot, so it becomes "old.v2/data-results". ".hidden" has its dot at 0, so it
    // becomes ".hidden-results". "notes" has no dot, so it becomes "notes-results".
    const size_t dot = input.rfind('.');
    if (dot == std::string::npos || dot == 0 || input.find_first_of("/\\", dot) != std::string::npos)
        return input + "-results";
    return input.substr(0, dot) + "-results" + input.substr(dot);
}

// Only the first word can be the command; say so plainly when it is none.
// Files given with no command (dropped onto the program in a file
// manager, say) get the table command to type for them.
bool unknown_command(int argc, char** argv)
{
    // No arguments, or a first word beginning with '-' (an option such as --help or --version, or
    // "-" itself), is left for CLI11 to parse.
    if (argc < 2 || argv[1][0] == '-')
        return false;
    // The match is exact and case-sensitive, so "Table" is unknown.
    for (const char* command : kCommands)
        if (strcmp(argv[1], command) == 0)
            return false;
    // A first word naming a regular file gets the table command to type. The function returns
    // true, so the program ends with the usage status.
    if (is_file(argv[1])) {
        std::string command = std::string(kProgramName) + " table";
        // Every argument from argv[1] on is quoted and kept, so several dropped files become
        // several inputs of one table command.
        for (int i = 1; i < argc; ++i)
            command += " " + shell_quoted(argv[i]);
        // The suggested output name comes from the first file only.
        std::cerr << "tovanhost: the first argument names a file, not a command; to add the functions' columns to "
                  << "its rows, type: " << command << " -o " << shell_quoted(results_path(argv[1]))
                  << '\n';
        return true;
    }
    // Anything else, a folder or a misspelt command, gets the list of commands.
    std::cerr << "tovanhost: unknown command '" << shown_text(argv[1]) << "'; the commands are info, eval, table and "
              << "verify (" << kProgramName << " --help)\n";
    return true;
}

// What the options every command takes give, before they are checked.
struct HostArguments {
    std::string module_path;
    bool module_given = false;  // an empty --module is a mistake to report, not a default
    // Text, not a number yet. take_host_options parses it with parse_number and refuses it there
    // when it is not a number.
    std::string invalid_result_text = "nan";
    // 0 refuses no allocation; N refuses the N-th request, counting from 1.
    size_t refuse_allocation = 0;
    // Empty means the option was absent, and the matching FpSetting field is left as it is.
    std::string precision_text, rounding_text;
};

// What the table command's options give, before they are checked.
struct TableArguments {
    TableOptions options;  // the options taken as they are
    // Kept to ask count(), which tells an empty -o that was given apart from no -o at all.
    CLI::Option* output_option = nullptr;
    // Kept for the same reason, for -d.
    CLI::Option* delimiter_option = nullptr;
    // The raw -d text. The two characters \t stand for a tab and are turned into one in
    // take_text_form.
    std::string delimiter_text;
    bool tsv = false, no_header = false, quiet = false, progress = false, decimal_comma = false, ragged = false;
    // Stored inverted: take_table_options sets default_missing to its negation.
    bool no_default_missing = false;
    std::vector<std::string> function_names;
    // 0 means -j was not given. The Range check never lets the user give 0, and take_table_options
    // replaces it with the CPU count.
    unsigned jobs = 0;
};

// Called once per subcommand with the same HostArguments, so all four commands fill the same
// fields. Only one subcommand can be parsed, so they never compete.
void add_host_options(CLI::App* command, HostArguments& host)
{
    // Copied into a vector because both join, for the help's NAME|NAME, and IsMember, for the
    // check, take it.
    const std::vector<std::string> roundings(std::begin(hostkit::kRoundingNames), std::end(hostkit::kRoundingNames));
    // The each callback runs for every value given, an empty one included. That lets find_module
    // tell an empty --module from an absent one.
    command->add_option("--module", host.module_path, std::string("The module file (default: see ") + kProgramName + " --help)")
        ->type_name("PATH")
        ->each([&host](const std::string&) { host.module_given = true; });
    // capture_default_str makes the help show the field's current value, "nan", as the default.
    command
        ->add_option("--invalid-result", host.invalid_result_text,
                     "What the host stores as invalid_result, for refused calls (--invalid-result=-inf)")
        ->type_name("NUMBER")
        ->capture_default_str();
    // IsMember admits only these three texts, so parse_precision only ever sees 24, 53 or 64.
    command
        ->add_option("--x87-precision", host.precision_text,
                     "x87 precision the module is called at: 24, 53 (most 32-bit Windows hosts) or 64 "
                     "(default: the process's own)")
        ->type_name("BITS")
        ->check(CLI::IsMember({"24", "53", "64"}));
    // The same list of names supplies both the help's type name and the check, so the two cannot
    // disagree.
    command
        ->add_option("--rounding", host.rounding_text,
                     "Rounding direction of the x87 unit and SSE for the calls (default: the process's own)")
        ->type_name(CLI::detail::join(roundings, "|"))
        ->check(CLI::IsMember(roundings));
    // The group puts this option under its own heading in the help.
    command
        ->add_option("--refuse-allocation", host.refuse_allocation,
                     "Refuse the module's N-th request for memory (1 for the first; 0, the default, "
                     "refuses none), to see how it takes a host that has none")
        ->type_name("N")
        ->group("Testing the module");
}

CLI::App* add_info_command(CLI::App& app, HostArguments& host)
{
    CLI::App* info = app.add_subcommand("info", "Show what the module says about itself and its functions");
    add_host_options(info, host);
    // The example uses local_module(), so it shows a path beside the program.
    info->footer("Example:\n" + typed("info --module " + local_module() + " --x87-precision 53"));
    return info;
}

CLI::App* add_eval_command(CLI::App& app, HostArguments& host, std::vector<std::string>& calls)
{
    CLI::App* eval =
        app.add_subcommand("eval", "Evaluate calls such as " + shell_quoted("LOGBETA(2, 3)") + ", one result per line");
    add_host_options(eval, host);
    // All positional words go into `calls`. required() makes eval with no call a parse error,
    // which ends with the usage status.
    eval->add_option("call", calls, "NAME(number, number); numbers as strtod reads them, inf and nan included")
        ->type_name("CALL")
        ->required();
    eval->footer("Examples:\n" + typed("eval " + shell_quoted("LOGBETA(2, 3)") + " " + shell_quoted("BETA(1e-310, 2)")) +
                 typed("eval --x87-precision 53 " + shell_quoted("BETA(0.5, 120.25)")));
    return eval;
}

// The input and output files, and the argument columns.
void add_table_files_and_columns(CLI::App* table, TableArguments& given)
{
    TableOptions& options = given.options;
    // Zero or more positional files; an empty list is read as standard input.
    table->add_option("file", options.inputs, "Input files, each with the same header row; - or none: standard input")
        ->type_name("FILE");
    // The returned option is kept so take_output can ask whether -o was given.
    given.output_option =
        table->add_option("-o,--output", options.output,
                          "Write to FILE (put in place only when written whole, with the old file's "
                          "permissions) instead of standard output; - is standard output")
            ->type_name("FILE");
    // capture_default_str shows as the default whatever options.a_column holds when the option is
    // added.
    table->add_option("--a", options.a_column,
                      "The first argument's column, by header name or position from 1, or #N for position N; a "
                      "value that names one column and is the position of another is refused")
        ->type_name("COL")
        ->capture_default_str();
    table->add_option("--b", options.b_column, "The second argument's column")
        ->type_name("COL")
        ->capture_default_str();
}

// How the rows are read: delimiter, quoting, width, header, numbers.
void add_table_text_options(CLI::App* table, TableArguments& given)
{
    // Kept so take_text_form can tell an empty -d that was given from none.
    given.delimiter_option =
        table->add_option("-d,--delimiter", given.delimiter_text,
                          "Field delimiter, one byte (" + shell_quoted("\\t") + " for a tab, with CSV quoting still; default ,)")
            ->type_name("CHAR");
    table->add_flag("--tsv", given.tsv,
                    "Tab-separated text in and out, without quoting: a quote is text; in the output a tab, CR or LF "
                    "inside a field is written \\t, \\r, \\n");
    // Only the name is stored here. take_table_options checks it later with encoding_problem.
    table->add_option("--encoding", given.options.encoding,
                      "The encoding of an input without a byte order mark: utf-8, cp1252, cp1251, iso-8859-15, "
                      "utf-16le... (default: UTF-8, checked; a UTF-8 or UTF-16 byte order mark is read as such). "
                      "The output is written in the input's encoding, byte order mark and line ends")
        ->type_name("NAME");
    table->add_flag("--ragged", given.ragged,
                    "Take rows of another width than the header's: short rows padded with empty fields, extra "
                    "fields dropped when empty; a row whose extra fields hold text is a bad line, written back whole "
                    "(default: each row must be as wide as the header)");
    table->add_flag("--no-header", given.no_header, "The first row is data; --a and --b are positions");
    table->add_flag("--decimal-comma", given.decimal_comma,
                    "Numbers have a decimal comma (0,5 and 1,5e-3), in the cells read and the values written; "
                    "a '.' in a number is then refused, as it may separate thousands. The delimiter is then ';' unless -d, "
                    "--tsv or the file's first line sep=X names another (not ',' or '.')");
    // allow_extra_args(false) makes each --na take exactly one word. A word after it is then an
    // input file, not a second missing text.
    table->add_option("--na", given.options.missing,
                      "A cell read as a missing value, passed to the module as the host's missing NaN, besides "
                      "the default missing texts (repeatable; the defaults are listed below)")
        ->type_name("TEXT")
        ->allow_extra_args(false);
    table->add_flag("--no-default-na", given.no_default_missing,
                    "Read none of the default missing texts as missing: only those given with --na");
}

// What is evaluated, with how many threads, and what is shown meanwhile.
void add_table_run_options(CLI::App* table, TableArguments& given)
{
    // delimiter(',') splits "LOGBETA,BETA" into two names. allow_extra_args(false) keeps the
    // following words out of the list.
    table->add_option("--functions", given.function_names,
                      "The functions appended, in this order (default: each of two arguments the module has); "
                      "a name the header already has gets a suffix, NAME_2")
        ->type_name("NAME,NAME")
        ->delimiter(',')
        ->allow_extra_args(false);
    // Values outside 1 to 1024 are a parse error, so 0 in `jobs` can only mean the option was
    // absent.
    table->add_option("-j,--jobs", given.jobs, "Threads that evaluate rows (default: the number of CPUs)")
        ->type_name("N")
        ->check(CLI::Range(1u, 1024u));
    table->add_flag("--progress", given.progress,
                    "Show a progress line on standard error even when it is not a terminal");
    // Besides hiding bad lines, -q overrides --progress in take_table_options.
    table->add_flag("-q,--quiet", given.quiet, "No progress line, and bad lines counted, not shown");
}

// The spreadsheets' error values, as --help lists them: lines of at most
// 78 columns, each indented by two spaces.
std::string spreadsheet_error_list()
{
    // Columns a UTF-8 text takes: one per character, each of these one.
    auto columns = [](const std::string& text) {
        // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which is one per
        // character. "#N/A" counts 4, and a letter written in two bytes counts once.
        return std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; });
    };
    // The line starts with one space and each text adds another, so every line of the list is
    // indented by two spaces.
    std::string list, line = " ";
    for (const std::string& text : spreadsheet_error_values()) {
        // A text that would take the line past 78 columns starts a new one. A line at 70 columns,
        // plus a space and an 8-column text, makes 79, so the line is emitted first.
        if (columns(line) + 1 + columns(text) > 78) {
            list += line + "\n";
            line = " ";
        }
        line += " " + text;
    }
    // The last, unfinished line is appended here, since the loop only emits a line when it is
    // full.
    return list + line + "\n";
}

std::string table_footer()
{
    return "Examples:\n" + typed("table data.csv -o results.csv") +
           typed("table -d " + shell_quoted(";") + " --a alpha --b beta --na " + shell_quoted("") + " --na " + shell_quoted(".") +
                 " data.csv") +
           typed("table --no-header --a 2 --b 3 --functions BETA - < pairs.csv") +
           typed("table --decimal-comma --a Länge --b Höhe export.csv -o result.csv") +
           "\nOutput: each row, then NAME, NAME_status (0, or the module's status) and NAME_marked\n"
           "(a, b or empty) for each function.  A row that cannot be read is written back with\n"
           "its error in the status columns; the first 20 are also shown on standard error.\n"
           "The output keeps the first input's byte order mark, and its CR LF line ends when\n"
           "its first line ends so (LF otherwise, on every system).\n"
           "\nMissing values: unless --no-default-na, a cell that is empty, spaces only, NA, or\n"
           "an error value a spreadsheet program writes in English, German, French, Spanish,\n"
           "Italian, Portuguese, Dutch, Polish or Russian:\n" +
           spreadsheet_error_list();
}

CLI::App* add_table_command(CLI::App& app, HostArguments& host, TableArguments& given)
{
    CLI::App* table = app.add_subcommand(
        "table", "Read delimited rows with two argument columns, write them back with each function's value, "
                 "status and marked argument appended");
    // The order of these calls is the order the options appear in the subcommand's help.
    add_host_options(table, host);
    add_table_files_and_columns(table, given);
    add_table_text_options(table, given);
    add_table_run_options(table, given);
    table->footer(table_footer());
    return table;
}

CLI::App* add_verify_command(CLI::App& app, HostArguments& host, VerifyOptions& verify_options)
{
    CLI::App* verify = app.add_subcommand(
        "verify", "Check the module where it is deployed: its file against SHA256SUMS, its records, and its "
                  "results against the release's reference results");
    add_host_options(verify, host);
    // Left empty when not given, which leaves the default lookup described in the help.
    verify->add_option("--reference", verify_options.reference,
                       std::string("The reference results (default: ") + kReferenceResultsFile +
                           " beside the module, else beside the program)")
        ->type_name("FILE");
    verify->footer("Examples:\n" + typed("verify") + typed("verify --module " + local_module() + " --x87-precision 53") +
                   "\nEach check is one line, then the verdict: 'verified'; 'verified on another processor: ...'\n"
                   "when results differ only as the release allows on another processor (BETA by 1 ulp\n"
                   "through the x87 f2xm1); or 'NOT verified' with the first calls that differ.\n"
                   "Exit status: 0 verified, 1 not verified, 3 the module cannot be loaded.\n");
    return verify;
}

// The command line's words, read into what each command takes.
struct CommandLine {
    // Members are initialised in declaration order, so `app` exists before the constructor body
    // adds the commands to it.
    CLI::App app{"Loads a function module as the host analytics system does, and calls its functions."};
    bool version = false;
    HostArguments host;
    std::vector<std::string> calls;
    TableArguments table_arguments;
    VerifyOptions verify_options;
    // These point into `app`, which owns the subcommands. They stay valid as long as this
    // CommandLine does.
    CLI::App* info;
    CLI::App* eval;
    CLI::App* table;
    CLI::App* verify;

    CommandLine()
    {
        app.name("tovanhost");
        // At most one command. Zero is allowed so that --version works alone; parse then demands a
        // command itself.
        app.require_subcommand(0, 1);
        app.footer(main_footer());
        // On Windows CLI11 would take /path arguments for /option; subcommands
        // inherit this setting, so it comes before them.
        app.allow_windows_style_options(false);
        app.add_flag("--version", version, "Show tovanhost's version and the module's, then exit");
        info = add_info_command(app, host);
        eval = add_eval_command(app, host, calls);
        table = add_table_command(app, host, table_arguments);
        verify = add_verify_command(app, host, verify_options);
    }
};

// Reads the words; the exit status when the program ends there (help, a
// wrong command line), else nothing.
std::optional<int> parse(CommandLine& line, int argc, char** argv)
{
    try {
        // CLI11 throws to report help requests as well as mistakes.
        line.app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // CLI11's help exceptions derive from ParseError, so they must be caught before it. When a
        // subcommand was parsed, its own help is shown.
        return print_help(line.app.get_subcommands().empty() ? line.app.help()
                                                             : line.app.get_subcommands().front()->help());
    } catch (const CLI::CallForAllHelp&) {
        // The All format includes each subcommand's options in the text.
        return print_help(line.app.help("", CLI::AppFormatMode::All));
    } catch (const CLI::ParseError& error) {
        // Any other parse error is one line on standard error, with the hint to run --help.
        std::cerr << "tovanhost: " << error.what() << " (" << kProgramName << " --help)\n";
        return kExitUsage;
    }
    // --version wins: nothing else runs, even if a command was given with it.
    if (line.version)
        return standard_output_status(print_version(argv[0]));
    // Reached with no command and no --version, which require_subcommand(0, 1) lets through.
    if (line.app.get_subcommands().empty()) {
        std::cerr << "tovanhost: a command is needed: info, eval, table or verify (" << kProgramName << " --help)\n";
        return kExitUsage;
    }
    return std::nullopt;
}

// The output file: an empty -o is a slip (an unset variable, say), not a
// request for standard output, which is "-".
bool take_output(TableArguments& given)
{
    // -o was given, but its value is empty.
    if (given.output_option->count() != 0 && given.options.output.empty()) {
        std::cerr << "tovanhost: -o: the file name is empty (- for standard output)\n";
        return false;
    }
    // Downstream, an empty output means standard output, so "-" is turned into that.
    if (given.options.output == "-")
        given.options.output.clear();
    return true;
}

// The text's form, its delimiter and its decimal mark, from --tsv, -d and
// --decimal-comma.
bool take_text_form(TableArguments& given)
{
    TableOptions& options = given.options;
    std::string& text = given.delimiter_text;
    // Any non-empty -d conflicts with --tsv. An empty -d with --tsv passes this check and is
    // caught by the next.
    if (given.tsv && !text.empty()) {
        std::cerr << "tovanhost: --tsv and -d both name a delimiter; give one\n";
        return false;
    }
    if (given.delimiter_option->count() != 0 && text.empty()) {
        std::cerr << "tovanhost: -d: the delimiter is empty; give one byte (" << shell_quoted("\\t") << " for a tab)\n";
        return false;
    }
    // The two characters backslash and t, as the help suggests typing, become a real tab.
    if (given.tsv || text == "\\t")
        text = "\t";
    // Only --tsv gives the unquoted form. -d '\t' keeps CSV quoting with a tab delimiter.
    options.form = given.tsv ? TextForm::tsv : TextForm::csv;
    // True for --tsv too, so --decimal-comma does not replace the tab with ';'.
    options.delimiter_given = !text.empty();
    if (!text.empty()) {
        // One byte only. "ab", or any character UTF-8 writes in two or more bytes, is refused, as
        // are the quote and both line-break bytes.
        if (text.size() != 1 || text[0] == '"' || text[0] == '\n' || text[0] == '\r') {
            std::cerr << "tovanhost: -d: the delimiter is one byte other than a quote or a line break, not '" << text
                      << "'\n";
            return false;
        }
        // Stored only when given. Otherwise options.delimiter keeps the value TableOptions gives
        // it.
        options.delimiter = text[0];
    }
    if (given.decimal_comma) {
        // A spreadsheet set to a decimal comma separates its fields by
        // ';', unless its first line sep=X says otherwise.
        if (!options.delimiter_given)
            options.delimiter = ';';
        else if (cuts_decimal_comma_numbers(options.delimiter)) {
            // Reported only when the user's own delimiter is one that cuts_decimal_comma_numbers
            // rejects.
            std::cerr << "tovanhost: --decimal-comma needs a delimiter other than '" << options.delimiter
                      << "', which would cut its numbers in two; give -d \";\" or --tsv\n";
            return false;
        }
        // Set last, after the delimiter is settled.
        options.decimal_mark = ',';
    }
    return true;
}

// The table's options checked and completed; false, said why, for a
// wrong command line.
bool take_table_options(TableArguments& given)
{
    TableOptions& options = given.options;
    // Short-circuit: take_text_form does not run when the output is wrong, so only the first
    // mistake is reported.
    if (!take_output(given) || !take_text_form(given))
        return false;
    if (!options.encoding.empty()) {
        const std::string problem = encoding_problem(options.encoding);
        if (!problem.empty()) {
            std::cerr << "tovanhost: --encoding: " << problem << '\n';
            return false;
        }
    }
    options.ragged = given.ragged;
    options.header = !given.no_header;
    options.default_missing = !given.no_default_missing;
    options.functions = given.function_names;
    // hardware_concurrency may return 0 when the count is unknown, so std::max keeps at least one
    // thread.
    options.jobs = given.jobs != 0 ? given.jobs : std::max(1u, std::thread::hardware_concurrency());
    options.quiet = given.quiet;
    // -q beats --progress. Without either, the choice is automatic.
    options.progress = given.quiet ? Progress::never : given.progress ? Progress::always : Progress::automatic;
    // Without a header, a column still given as the name a or b has no row to be matched against,
    // so positions are asked for instead.
    if (!options.header && (options.a_column == "a" || options.b_column == "b")) {
        std::cerr << "tovanhost: --no-header: give the argument columns by position, --a 1 --b 2\n";
        return false;
    }
    return true;
}

// The host's options checked; nothing, said why, for a wrong command line.
std::optional<HostOptions> take_host_options(const HostArguments& host)
{
    // parse_number gives no value for text that is not a number, and that is refused here.
    const auto invalid_result = parse_number(host.invalid_result_text);
    if (!invalid_result) {
        std::cerr << "tovanhost: --invalid-result: '" << host.invalid_result_text << "' is not a number\n";
        return std::nullopt;
    }
    // A default FpSetting, with only the fields the options give replaced, leaving the process's
    // own settings otherwise.
    FpSetting fp_setting;
    if (!host.precision_text.empty())
        fp_setting.precision_bits = parse_precision(host.precision_text);
    if (!host.rounding_text.empty())
        fp_setting.rounding = parse_rounding(host.rounding_text);
    // module_path may still be empty here; find_module fills it when --module was absent.
    return HostOptions{host.module_path, *invalid_result, host.refuse_allocation, fp_setting};
}

// The module when --module names none; false, said where it was looked
// for, when there is none.
bool find_module(const HostArguments& host, const char* argv0, HostOptions& options)
{
    // A given path, even an empty one, is used as it stands. The default lookup runs only when
    // --module was absent.
    if (host.module_given)
        return true;
    std::vector<std::string> looked_at;
    options.module_path = default_module(argv0, looked_at);
    if (options.module_path.empty()) {
        say_no_module(looked_at, std::cerr);
        return false;
    }
    return true;
}

int run_command(CommandLine& line, const char* argv0)
{
    auto options = take_host_options(line.host);
    // The host options are checked for every command, and the table options only for table. Both
    // failures give the usage status.
    if (!options || (line.table->parsed() && !take_table_options(line.table_arguments)))
        return kExitUsage;
    // Looked for before any command runs. Finding none is the module error status, not a usage
    // error.
    if (!find_module(line.host, argv0, *options))
        return kExitModuleError;
    // The table writes its own output and reports its own failures.
    if (line.table->parsed())
        return run_table(*options, line.table_arguments.options, std::cerr);
    if (line.info->parsed())
        return standard_output_status(run_info(*options, std::cout, std::cerr));
    if (line.verify->parsed()) {
        // The program's folder is the second place the reference results are looked for.
        line.verify_options.program_folder = program_folder(argv0);
        return standard_output_status(run_verify(*options, line.verify_options, std::cout, std::cerr));
    }
    // eval is the only command left, since parse made sure exactly one was given.
    return standard_output_status(run_eval(*options, line.calls, std::cout, std::cerr));
}

int run_program(int argc, char** argv)
{
    open_missing_standard_descriptors();
    // A value of 0 or more from answer_load_probe ends the program with that status. A negative
    // value means an ordinary run.
    if (const int probed = hostkit::answer_load_probe(argc, argv); probed >= 0)
        return probed;
    use_unicode_console();
    // Runs before CLI11 parses, so a stray file name gets the table command to type instead of
    // CLI11's own error.
    if (unknown_command(argc, argv))
        return kExitUsage;
    CommandLine line;
    // parse gives a status only when the program ends there.
    if (const auto status = parse(line, argc, argv))
        return *status;
    return run_command(line, argv[0]);
}

}  // namespace

#ifdef _WIN32
// The wide entry point (-municode): the arguments as typed, in UTF-16.
int wmain(int argc, wchar_t** argv)
{
    // utf8_args holds the strings its argv() points at, so it must live until run_program returns,
    // as a local here does.
    Utf8Args utf8_args(argc, argv);
    return run_program(utf8_args.argc(), utf8_args.argv());
}
#else
int main(int argc, char** argv)
{
    return run_program(argc, argv);
}
#endif
