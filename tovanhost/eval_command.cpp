// tovanhost eval: calls typed on the command line, one result line each.
#include <stdexcept>
#include <utility>
#include <vector>

#include "tovanhost/call_text.h"
#include "tovanhost/commands.h"
#include "tovanhost/exit_codes.h"
#include "tovanhost/host_kit.h"
#include "tovanhost/module_session.h"
#include "tovanhost/number_text.h"
#include "tovanhost/shown_text.h"

namespace tovanhost {

namespace {

// A call as an error line shows it: room for the longest sensible one.
constexpr size_t kShownCallLimit = 80;

// Checks `text` against the module and turns it into a function and
// numbers; throws std::invalid_argument saying what is wrong.
std::pair<const ModuleFunction*, std::vector<double>> resolve(const LoadedModule& module, const std::string& text)
{
    // Splits the text into a function name and its argument texts; the name is then looked up in
    // the module.
    const CallText call = parse_call_text(text);
    // A null result means the module has no function by that name, so the message also lists the
    // names it does have.
    const ModuleFunction* function = module.find(call.name);
    if (function == nullptr)
        throw std::invalid_argument("the module has no function " + shown_text(call.name) + " (it has " +
                                    function_names(module) + ")");
    // An empty string means the argument count fits the function; otherwise that text is thrown as
    // the message.
    const std::string count_problem = LoadedModule::argument_count_problem(*function, call.args.size());
    if (!count_problem.empty())
        throw std::invalid_argument(count_problem);
    std::vector<double> values;
    for (size_t i = 0; i < call.args.size(); ++i) {
        // Arguments are numbered from 1 in the message, so a bad second argument "x" reads
        // "argument 2, 'x', is not a number".
        const auto value = parse_number(call.args[i]);
        if (!value)
            throw std::invalid_argument("argument " + std::to_string(i + 1) + ", '" + shown_text(call.args[i]) +
                                        "', is not a number");
        values.push_back(*value);
    }
    return {function, values};
}

}  // namespace

// Opens the module once for every call; if it cannot be opened, no call is evaluated and the
// status is kExitModuleError. Each call then stands on its own: a bad one writes an error line and
// sets kExitBadInput, but the later calls still run, and the status stays 1 once set.
int run_eval(const HostOptions& options, const std::vector<std::string>& calls, std::ostream& out,
             std::ostream& err)
{
    const auto session = open_module(options, err);
    if (!session)
        return kExitModuleError;
    const LoadedModule& module = *session->module;

    int status = kExitOk;
    for (const std::string& typed : calls) {
        // The trimmed text is both what gets resolved and what is echoed in the result or error
        // line.
        const std::string text(trim(typed));
        try {
            const auto [function, values] = resolve(module, text);
            CallAnswer outcome;
            {
                // The braces end the setting's scope right after the call, so the result is
                // formatted and written under the process's own setting.
                const ScopedFpSetting setting(options.fp_setting);
                outcome = module.call(*function, values);
            }
            // A nonzero status is a refusal, which still prints the result and leaves the exit
            // status untouched.
            if (outcome.status == 0)
                out << text << " = " << format_number(outcome.result) << '\n';
            else
                out << text << " refused: " << refusal_text(*function, outcome) << "; result = "
                    << format_number(outcome.result) << '\n';
        } catch (const std::invalid_argument& error) {
            // The results already written are flushed first, so they come before this error line
            // when both streams go to one terminal.
            out.flush();
            // The call is echoed cut to kShownCallLimit, so a long typed call cannot swamp the
            // message.
            err << "tovanhost: " << shown_text(text, kShownCallLimit) << ": " << error.what() << '\n';
            status = kExitBadInput;
        }
    }
    return status;
}

}  // namespace tovanhost
