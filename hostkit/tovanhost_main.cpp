// tovanhost: loads a function module the way the host analytics system
// does and calls its functions, from the command line.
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
    auto add_host_options = [&](CLI::App* command) {
        command->add_option("--module", module_path, "The module file")->type_name("PATH")->capture_default_str();
        command
            ->add_option("--invalid-result", invalid_result_text,
                         "What the host stores as invalid_result, for refused calls (--invalid-result=-inf)")
            ->type_name("NUMBER")
            ->capture_default_str();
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
    const HostOptions options{module_path, *invalid_result};

    if (info->parsed())
        return run_info(options, std::cout, std::cerr);
    if (eval->parsed())
        return run_eval(options, calls, std::cout, std::cerr);
    return run_table(options, input, std::cout, std::cerr);
}
