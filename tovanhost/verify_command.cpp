// tovanhost verify.  A deployment can go wrong in three ways, and each
// has a check of its own: the file is not the one released (its hash),
// it is not a module a host can take on (its records), or it computes
// other bits here than where the release was made (the reference
// results: another processor's x87 transcendental instructions, another
// host setting than expected).  The last is compared bit for bit, but for
// what the release documents may differ on another processor: a BETA
// result by one ulp (f2xm1), and on x86-64 with the other form of glibc's
// log a LOGBETA result by one ulp; those are counted and named apart.
#include "tovanhost/verify_command.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "tovanhost/exit_codes.h"
#include "tovanhost/module_session.h"
#include "tovanhost/number_text.h"
#include "tovanhost/processor_identity.h"
#include "hostkit/answer_comparison.h"
#include "tovanhost/reference_results.h"
#include "tovanhost/sha256.h"

namespace tovanhost {

namespace {

using hostkit::AnswerComparison;
using hostkit::CallDifference;
using hostkit::Tolerance;
using hostkit::kAnswerFunctions;
constexpr size_t kShownDifferences = 10;

bool is_separator(char c)
{
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// "dir/" and "file" of "dir/file"; the folder is "" for a bare name.
std::string folder_of(const std::string& path)
{
    size_t end = path.size();
    while (end > 0 && !is_separator(path[end - 1]))
        --end;
    return path.substr(0, end);
}

std::string file_name_of(const std::string& path)
{
    return path.substr(folder_of(path).size());
}

bool readable(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return static_cast<bool>(in);
}

// The hash SHA256SUMS gives `name`, as sha256sum writes it ("HASH  name",
// or "HASH *name" for binary mode); empty when it names no such file.
std::string listed_hash(std::istream& sums, const std::string& name)
{
    std::string line;
    while (std::getline(sums, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() < 66 || line[64] != ' ' || (line[65] != ' ' && line[65] != '*'))
            continue;
        std::string listed = line.substr(66);
        if (listed.compare(0, 2, "./") == 0)
            listed.erase(0, 2);
        if (listed == name) {
            std::string hash = line.substr(0, 64);
            for (char& c : hash)
                c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
            return hash;
        }
    }
    return {};
}

// The file hash line; false when the hash disagrees with SHA256SUMS.
bool check_hash(const std::string& module_path, std::ostream& out)
{
    const auto hash = sha256_of_file(module_path);
    if (!hash) {
        out << "file hash:         cannot read " << module_path << '\n';
        return false;
    }
    const std::string sums_path = folder_of(module_path) + "SHA256SUMS";
    std::ifstream sums(sums_path, std::ios::binary);
    if (!sums) {
        out << "file hash:         SHA-256 " << *hash << " (no SHA256SUMS beside the module: not compared)\n";
        return true;
    }
    const std::string name = file_name_of(module_path);
    const std::string listed = listed_hash(sums, name);
    if (listed.empty()) {
        out << "file hash:         SHA-256 " << *hash << ", but " << sums_path << " has no line for " << name << '\n';
        return false;
    }
    if (listed != *hash) {
        out << "file hash:         MISMATCH: " << name << " is SHA-256 " << *hash << ", " << sums_path << " says "
            << listed << '\n';
        return false;
    }
    out << "file hash:         SHA-256 " << *hash << ", as " << sums_path << " says\n";
    return true;
}

// LOGBETA and BETA, each of two arguments; null in place of one missing.
bool find_functions(const LoadedModule& module, const ModuleFunction* functions[2], std::ostream& out)
{
    std::string missing;
    for (int f = 0; f < 2; ++f) {
        functions[f] = module.find(kAnswerFunctions[f]);
        if (functions[f] == nullptr || functions[f]->min_args != 2 || functions[f]->max_args != 2) {
            functions[f] = nullptr;
            missing += missing.empty() ? kAnswerFunctions[f] : std::string(" and ") + kAnswerFunctions[f];
        }
    }
    out << "records:           image, module and handler records as a host reads them; functions "
        << function_names(module);
    if (!missing.empty()) {
        out << ", but no " << missing << " of 2 arguments\n";
        return false;
    }
    out << '\n';
    return true;
}

double from_bits(uint64_t bits)
{
    double x;
    memcpy(&x, &bits, sizeof x);
    return x;
}

std::string hex_and_decimal(uint64_t bits)
{
    char hex[24];
    snprintf(hex, sizeof hex, "0x%016" PRIX64, bits);
    return std::string(hex) + " (" + format_number(from_bits(bits)) + ")";
}

std::string answer_text(const CallAnswer& a)
{
    char rest[96];
    snprintf(rest, sizeof rest, ", status %d, marks %02X%02X, x87 flags %02X, SSE flags %02X", static_cast<int>(a.status),
             a.marks[0], a.marks[1], a.x87_flags, a.sse_flags);
    return hex_and_decimal(a.bits()) + rest;
}

// Each line's two calls, under the setting in force, compared.
void run_line(const ReferenceLine& line, const ModuleFunction* const functions[2], const std::string& setting_text,
              AnswerComparison& comparison)
{
    const double a = from_bits(line.a_bits), b = from_bits(line.b_bits);
    CallAnswer got[2];
    for (int f = 0; f < 2; ++f)
        got[f] = hostkit::record_call(functions[f]->callback, a, b);
    comparison.compare(line, got, setting_text);
}

void print_tally(const AnswerComparison& tally, std::ostream& out)
{
    const Tolerance& tolerance = tally.tolerance();
    out << tally.calls() << " calls: " << tally.exact() << " as recorded";
    for (int f = 0; f < 2; ++f)
        if (tolerance.one_ulp[f])
            out << ", " << tally.within_ulp(f) << ' ' << kAnswerFunctions[f] << " 1 ulp away";
    if (tolerance.x87_log && !tally.moved_by_log().empty())
        out << ", " << tally.moved_by_log().size() << " moved by this processor's log";
    out << ", " << tally.differing() << " differ\n";
}

std::string precision_and_rounding(const FpSetting& setting)
{
    static const char* const kRoundings[] = {"nearest", "down", "up", "zero"};
    const uint16_t control_word = x87_control_word();
    const int precision = setting.precision_bits ? *setting.precision_bits
                          : ((control_word >> 8) & 3) == 0 ? 24
                          : ((control_word >> 8) & 3) == 2 ? 53
                                                           : 64;
    const unsigned rounding = setting.rounding ? static_cast<unsigned>(*setting.rounding) : (control_word >> 10) & 3;
    return std::string(kRoundings[rounding]) + "/" + std::to_string(precision);
}

void show_difference(const CallDifference& d, std::ostream& out)
{
    const ReferenceLine& line = *d.line;
    out << "  " << kAnswerFunctions[d.function] << '(' << format_number(from_bits(line.a_bits)) << ", "
        << format_number(from_bits(line.b_bits)) << ") under " << d.setting << " (line " << line.line_number
        << " of the reference results), differs in " << parts_that_differ(line.answers[d.function], d.got) << ":\n"
        << "    a        = " << hex_and_decimal(line.a_bits) << ", b = " << hex_and_decimal(line.b_bits) << '\n'
        << "    expected " << answer_text(line.answers[d.function]) << '\n'
        << "    got      " << answer_text(d.got) << '\n';
}

// The reference results' file: the one given, else beside the module,
// else beside the program.  Empty, with the places in `looked_at`, when
// there is none.
std::string find_reference(const HostOptions& options, const VerifyOptions& verify, std::string& looked_at)
{
    if (!verify.reference.empty())
        return verify.reference;
    const std::string beside_module = folder_of(options.module_path) + kReferenceResultsFile;
    const std::string beside_program = verify.program_folder + kReferenceResultsFile;
    if (readable(beside_module))
        return beside_module;
    if (readable(beside_program))
        return beside_program;
    looked_at = beside_module + (beside_program != beside_module ? ", " + beside_program : std::string());
    return {};
}

}  // namespace

int run_verify(const HostOptions& options, const VerifyOptions& verify, std::ostream& out, std::ostream& err)
{
    out << "module:            " << options.module_path << '\n';
    bool verified = check_hash(options.module_path, out);

    // Refused calls are recorded with the result a host stores by default,
    // a quiet NaN, whatever --invalid-result says.
    HostOptions recorded_host = options;
    recorded_host.invalid_result = std::numeric_limits<double>::quiet_NaN();
    const auto session = open_module(recorded_host, err);
    if (!session) {
        out << "NOT verified: the module cannot be loaded\n";
        return kExitModuleError;
    }
    const ModuleFunction* functions[2];
    if (!find_functions(*session->module, functions, out)) {
        out << "NOT verified: the module lacks functions the release has\n";
        return kExitBadInput;
    }

    std::string looked_at;
    const std::string reference_path = find_reference(options, verify, looked_at);
    if (reference_path.empty()) {
        out << "reference results: none found (looked at " << looked_at << ")\n"
            << "NOT verified: no reference results to compare with\n";
        return kExitBadInput;
    }
    ReferenceResults reference;
    try {
        reference = read_reference_results(reference_path);
    } catch (const std::exception& e) {
        out << "reference results: " << reference_path << ": " << e.what() << '\n'
            << "NOT verified: the reference results cannot be read\n";
        return kExitBadInput;
    }
    const std::string here = this_processor();
    const std::string log_here = c_library_log_form();
    const Tolerance tolerance = Tolerance::between(reference, here, log_here);
    out << "reference results: " << reference_path << ", " << reference.lines.size() << " lines, recorded on "
        << reference.processor << (tolerance.one_ulp[1] ? " (this is " + here + ")" : " (this processor)")
        << ", C library log " << reference.log_form << (tolerance.one_ulp[0] ? " (here " + log_here + ")" : "")
        << '\n';

    // Each line under the setting it was recorded at.
    AnswerComparison recorded(tolerance, kShownDifferences);
    std::vector<std::string> settings_seen;
    for (const ReferenceLine& line : reference.lines) {
        const ScopedFpSetting setting(line.setting);
        run_line(line, functions, line.setting_name, recorded);
        if (std::find(settings_seen.begin(), settings_seen.end(), line.setting_name) == settings_seen.end())
            settings_seen.push_back(line.setting_name);
    }
    recorded.finish();
    out << "recorded settings: " << settings_seen.size() << " settings, ";
    print_tally(recorded, out);

    // The lines recorded at the host's setting, again, with that setting
    // put in force as the other commands put it for their calls.
    AnswerComparison host(tolerance, kShownDifferences);
    if (!options.fp_setting.empty()) {
        const ScopedFpSetting setting(options.fp_setting);
        const std::string name = precision_and_rounding(options.fp_setting);
        for (const ReferenceLine& line : reference.lines)
            if (line.setting_name == name)
                run_line(line, functions, name + " (the host's setting)", host);
        host.finish();
        out << "host's setting:    " << name << ", ";
        if (host.calls(0) == 0)
            out << "no results recorded at it: not checked\n";
        else
            print_tally(host, out);
    }

    const size_t differing = recorded.differing() + host.differing();
    verified = verified && differing == 0;
    if (!verified) {
        out << "NOT verified";
        if (differing != 0) {
            std::vector<CallDifference> differences = recorded.differences();
            differences.insert(differences.end(), host.differences().begin(), host.differences().end());
            differences.resize(std::min(differences.size(), kShownDifferences));
            out << ": " << differing << " of " << recorded.calls() + host.calls()
                << " calls differ from the reference results";
            if (tolerance.one_ulp[1])
                out << " (recorded on another processor; this one's x87 fyl2x, fyl2xp1 or f2xm1 may round "
                       "differently)";
            out << "; the first " << differences.size() << ":\n";
            for (const CallDifference& d : differences)
                show_difference(d, out);
        } else {
            out << ": the module file is not the one SHA256SUMS lists\n";
        }
        return kExitBadInput;
    }
    std::string tolerated;
    const size_t moved[2] = {recorded.moved_count(0) + host.moved_count(0),
                             recorded.moved_count(1) + host.moved_count(1)};
    if (moved[0] != 0)
        tolerated += "LOGBETA differs on " + std::to_string(moved[0]) + " of " +
                     std::to_string(recorded.calls(0) + host.calls(0)) + " calls and BETA on " +
                     std::to_string(moved[1]) + " (this processor's fyl2x or fyl2xp1 rounds a logarithm the other way)";
    for (int f = 0; f < 2; ++f) {
        const size_t within = recorded.within_ulp(f) + host.within_ulp(f);
        if (within == 0)
            continue;
        tolerated += tolerated.empty() ? "" : "; ";
        tolerated += std::string(kAnswerFunctions[f]) + " differs by 1 ulp on " + std::to_string(within) + " of " +
                     std::to_string(recorded.calls(f) + host.calls(f)) + " calls (this processor's " +
                     (f == 1 ? "f2xm1" : "form of the C library's log") + ")";
    }
    if (tolerated.empty()) {
        out << (tolerance.one_ulp[0] || tolerance.one_ulp[1] ? "verified on another processor: every call as recorded\n"
                                                             : "verified\n");
        return kExitOk;
    }
    out << "verified on another processor: " << tolerated << '\n';
    for (const AnswerComparison* tally : {&recorded, &host})
        for (const CallDifference& d : tally->moved_by_log())
            show_difference(d, out);
    return kExitOk;
}

}  // namespace tovanhost
