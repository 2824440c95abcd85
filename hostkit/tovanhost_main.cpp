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
#include "hostkit/number_text.h"

#ifndef TOVANHOST_DEFAULT_MODULE
#error "TOVANHOST_DEFAULT_MODULE, the module the build produces, must come from the build"
#endif

int main(int argc, char** argv)
{
    using namespace hostkit;

    CLI::App app{"Loads a function module as the host analytics system does, and calls its functions."};
    app.name("tovanhost");
    app.require_subcommand(1);
    // On Windows CLI11 would take /path arguments for /option; subcommands
    // inherit this setting, so it comes before them.
    app.allow_windows_style_options(false);

    std::string module_path = TOVANHOST_DEFAULT_MODULE;
    std::string invalid_result_text = "nan";
    size_t refuse_allocation = 0;
    auto add_host_options = [&](CLI::App* command) {
        command->add_option("--module", module_path, "The module file")->type_name("PATH")->capture_default_str();
        command
            ->add_option("--invalid-result", invalid_result_text,
                         "What the host stores as invalid_result, for refused calls (--invalid-result=-inf)")
            ->type_name("NUMBER")
            ->capture_default_str();
        command
            ->add_option("--refuse-allocation", refuse_allocation,
                         "Refuse the module's N-th request for memory (1 for the first; 0, the default, "
                         "refuses none), to see how it takes a host that has none")
            ->type_name("N");
    };

    CLI::App* info = app.add_subcommand("info", "Show what the module says about itself and its functions");
    add_host_options(info);

    std::vector<std::string> calls;
    CLI::App* eval = app.add_subcommand("eval", "Evaluate calls such as 'LOGBETA(2, 3)', one result per line");
    add_host_options(eval);
    eval->add_option("call", calls, "NAME(number, number); numbers as strtod reads them, inf and nan included")
        ->type_name("CALL")
        ->required();

    std::string input;
    CLI::App* table = app.add_subcommand(
        "table", "Read CSV rows with columns a and b, write them back with each function's value and status");
    add_host_options(table);
    table->add_option("file", input, "CSV file with a header row, or - for standard input")
        ->type_name("FILE")
        ->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? kExitOk : kExitUsage;
    }

    const auto invalid_result = parse_number(invalid_result_text);
    if (!invalid_result) {
        std::cerr << "tovanhost: --invalid-result: '" << invalid_result_text << "' is not a number\n";
        return kExitUsage;
    }
    const HostOptions options{module_path, *invalid_result, refuse_allocation};

    int status;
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
    if (!std::cout || fflush(stdout) != 0 || ferror(stdout)) {
        std::cerr << "tovanhost: cannot write standard output" << (errno != 0 ? ": " : "")
                  << (errno != 0 ? strerror(errno) : "") << '\n';
        return kExitOutputError;
    }
    return status;
}
