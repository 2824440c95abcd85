// tovanhost: loads a function module the way the host analytics system
// does and calls its functions, from the command line.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "hostkit/commands.h"
#include "hostkit/exit_codes.h"
#include "hostkit/module_location.h"
#include "hostkit/module_session.h"
#include "hostkit/number_text.h"

#if !defined(TOVANHOST_VERSION) || !defined(TOVANHOST_LICENCE) || !defined(TOVANHOST_BUILD_TREE_MODULE)
#error "TOVANHOST_VERSION, TOVANHOST_LICENCE and TOVANHOST_BUILD_TREE_MODULE come from the build"
#endif

namespace {

using namespace hostkit;

// unknown_command checks argv[1] against these, so the list must match the subcommands added in
// main.
constexpr const char* kCommands[] = {"info", "eval", "table"};

const char* const kFooter = R"(Examples:
  tovanhost info
  tovanhost eval 'LOGBETA(2, 3)' 'BETA(0.5, 0.5)'
  tovanhost table data.csv > out.csv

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
    // The build tree's module, fixed at build time, is passed as the last place to look.
    return find_default_module(argv0, TOVANHOST_BUILD_TREE_MODULE, looked_at);
}

void say_no_module(const std::vector<std::string>& looked_at, std::ostream& err)
{
    err << "tovanhost: no module found; give one with --module PATH or TOVANMOD_MODULE=PATH (looked at";
    // The places are joined with commas, for example "(looked at x, y)".
    for (size_t i = 0; i < looked_at.size(); ++i)
        err << (i == 0 ? " " : ", ") << looked_at[i];
    err << ")\n";
}

// Reports the module the default search finds, not one given with --module.
int print_version(const char* argv0)
{
    std::cout << "tovanhost " TOVANHOST_VERSION "\n";
    std::vector<std::string> looked_at;
    const std::string path = default_module(argv0, looked_at);
    if (path.empty()) {
        std::cout << "module:    none found\n";
    } else {
        const ModuleVersion version = module_version(path);
        // When the module could not be loaded, version.why says why, and the exit status is still
        // success.
        if (version.loaded)
            std::cout << "module:    " << version.name << ' ' << version.version << ", release " << version.release
                      << ", built " << version.build_date << "\n           from " << path << '\n';
        else
            std::cout << "module:    none loaded: " << version.why << '\n';
    }
    std::cout << TOVANHOST_LICENCE "\n";
    return kExitOk;
}

// Only the first word can be the command; say so plainly when it is none.
bool unknown_command(int argc, char** argv)
{
    // No command word, or an option such as --help or --version, is left for CLI11 to handle.
    if (argc < 2 || argv[1][0] == '-')
        return false;
    for (const char* command : kCommands)
        if (strcmp(argv[1], command) == 0)
            return false;
    std::cerr << "tovanhost: unknown command '" << argv[1] << "'; the commands are info, eval and table "
              << "(tovanhost --help)\n";
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // This runs before CLI11 so that a mistyped command gets this message rather than CLI11's.
    if (unknown_command(argc, argv))
        return kExitUsage;

    CLI::App app{"Loads a function module as the host analytics system does, and calls its functions."};
    app.name("tovanhost");
    // Zero commands are allowed so that --help and --version work alone. A missing command is
    // reported after parsing.
    app.require_subcommand(0, 1);
    app.footer(kFooter);
    // On Windows CLI11 would take /path arguments for /option; subcommands
    // inherit this setting, so it comes before them.
    app.allow_windows_style_options(false);
    bool version = false;
    app.add_flag("--version", version, "Show tovanhost's version and the module's, then exit");

    std::string module_path;
    // The value is kept as text and read by parse_number after parsing, so "inf" and "-inf" are
    // taken. capture_default_str shows "nan" in the help.
    std::string invalid_result_text = "nan";
    size_t refuse_allocation = 0;
    // The same three options go on each subcommand, bound to shared variables. Only one subcommand
    // can be parsed, so they never compete.
    auto add_host_options = [&](CLI::App* command) {
        command->add_option("--module", module_path, "The module file (default: see tovanhost --help)")
            ->type_name("PATH");
        command
            ->add_option("--invalid-result", invalid_result_text,
                         "What the host stores as invalid_result, for refused calls (--invalid-result=-inf)")
            ->type_name("NUMBER")
            ->capture_default_str();
        command
            ->add_option("--refuse-allocation", refuse_allocation,
                         "Refuse the module's N-th request for memory (1 for the first; 0, the default, "
                         "refuses none), to see how it takes a host that has none")
            ->type_name("N")
            ->group("Testing the module");
    };

    CLI::App* info = app.add_subcommand("info", "Show what the module says about itself and its functions");
    add_host_options(info);
    info->footer("Example:\n  tovanhost info --module ./tovanmod.so");

    std::vector<std::string> calls;
    CLI::App* eval = app.add_subcommand("eval", "Evaluate calls such as 'LOGBETA(2, 3)', one result per line");
    add_host_options(eval);
    eval->add_option("call", calls, "NAME(number, number); numbers as strtod reads them, inf and nan included")
        ->type_name("CALL")
        ->required();
    eval->footer("Example:\n  tovanhost eval 'LOGBETA(2, 3)' 'BETA(1e-310, 2)'");

    std::string input;
    CLI::App* table = app.add_subcommand(
        "table", "Read CSV rows with columns a and b, write them back with each function's value and status");
    add_host_options(table);
    table->add_option("file", input, "CSV file with a header row, or - for standard input")
        ->type_name("FILE")
        ->required();
    table->footer("Example:\n  tovanhost table data.csv > out.csv");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return kExitOk;
    } catch (const CLI::CallForAllHelp&) {
        std::cout << app.help("", CLI::AppFormatMode::All);
        return kExitOk;
    } catch (const CLI::ParseError& error) {
        std::cerr << "tovanhost: " << error.what() << " (tovanhost --help)\n";
        return kExitUsage;
    }
    // --version wins over any command given with it.
    if (version)
        return print_version(argv[0]);
    if (app.get_subcommands().empty()) {
        std::cerr << "tovanhost: a command is needed: info, eval or table (tovanhost --help)\n";
        return kExitUsage;
    }

    // The value is checked only once a command is known to run.
    const auto invalid_result = parse_number(invalid_result_text);
    if (!invalid_result) {
        std::cerr << "tovanhost: --invalid-result: '" << invalid_result_text << "' is not a number\n";
        return kExitUsage;
    }
    // An empty --module is treated the same as no --module, and the default search runs.
    if (module_path.empty()) {
        std::vector<std::string> looked_at;
        module_path = default_module(argv[0], looked_at);
        if (module_path.empty()) {
            say_no_module(looked_at, std::cerr);
            return kExitModuleError;
        }
    }
    const HostOptions options{module_path, *invalid_result, refuse_allocation};

    int status;
    // Exactly one subcommand was parsed by this point, so the else branch is table.
    if (info->parsed())
        status = run_info(options, std::cout, std::cerr);
    else if (eval->parsed())
        status = run_eval(options, calls, std::cout, std::cerr);
    else
        status = run_table(options, input, std::cout, std::cerr);

    // Results that never reached their reader are a failure, not a
    // success with nothing to show: say so, whatever the command found.
    errno = 0;
    std::cout.flush();
    // Both the C++ stream and C stdio are checked, since output may have gone through either.
    // errno is shown only if the flush set it, because it was zeroed before.
    if (!std::cout || fflush(stdout) != 0 || ferror(stdout)) {
        std::cerr << "tovanhost: cannot write standard output" << (errno != 0 ? ": " : "")
                  << (errno != 0 ? strerror(errno) : "") << '\n';
        return kExitOutputError;
    }
    return status;
}
