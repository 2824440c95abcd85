// tovanhost verify.  A deployment can go wrong in three ways, and each
// has a check of its own: the file is not the one released (its hash,
// against the one the reference results were made from, and the one
// SHA256SUMS lists when it is there), it is not a module a host can take
// on (its records), or it computes other bits here than where the release
// was made (the reference results: another processor's x87
// transcendental instructions, another host setting than expected).  The
// last is compared by the host kit's comparer (hostkit/answer_comparison.h),
// bit for bit but for what the release documents may differ on another
// processor.  Where a file verify needs is missing or damaged, the verdict
// says it could not tell, and which file to copy where.
#include "tovanhost/verify_command.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <optional>
#include <limits>
#include <stdexcept>
#include <vector>

#include "hostkit/answer_comparison.h"
#include "hostkit/path_names.h"
#include "hostkit/user_files.h"
#include "tovanhost/exit_codes.h"
#include "tovanhost/module_session.h"
#include "tovanhost/number_text.h"
#include "tovanhost/processor_identity.h"
#include "tovanhost/reference_results.h"
#include "tovanhost/release_files.h"
#include "tovanhost/sha256.h"

namespace tovanhost {

namespace {

using hostkit::AnswerComparison;
using hostkit::CallDifference;
using hostkit::Tolerance;
using hostkit::kAnswerFunctions;
constexpr size_t kShownDifferences = 10;

using hostkit::file_name_of;
using hostkit::folder_of;

// Whatever its kind: one that is no regular file is found, and refused
// with its kind named, rather than passed over.
bool exists(const std::string& path)
{
    return hostkit::look_at(path).kind != hostkit::FileKind::missing;
}

// Far beyond the few lines of a release's SHA256SUMS.
constexpr uint64_t kLargestSums = uint64_t{1} << 20;

// What can be told of a deployment: yes, no, or not (a file is missing).
enum class Known { yes, no, unknown };

struct HashCheck {
    Known released = Known::unknown;
    std::string why_not;  // when it is not the released file
};

// The comparison with SHA256SUMS beside the module, when there is one:
// "as DIR/SHA256SUMS says"; a mismatch, a missing line or two lines for
// the file are refused.
std::string compare_with_sums(const std::string& module_path, const std::string& hash, HashCheck& check)
{
    const std::string sums_path = folder_of(module_path) + "SHA256SUMS";
    const hostkit::FileContents sums = hostkit::read_small_file(sums_path, kLargestSums);
    if (sums.missing)
        return {};
    const std::string name = file_name_of(module_path);
    const ListedHash listed = sums.ok() ? listed_hash(sums.bytes, name) : ListedHash{};
    std::string clause;
    if (!sums.ok())
        clause = "but " + sums_path + ": " + sums.error;
    else if (listed.kind == ListedHash::Kind::none)
        clause = "but " + sums_path + " has no line for " + name;
    else if (listed.kind == ListedHash::Kind::ambiguous)
        clause = "but " + sums_path + " has two lines for " + name;
    else if (listed.hash != hash)
        clause = sums_path + " says " + listed.hash;
    else
        return "as " + sums_path + " says";
    check.released = Known::no;
    if (check.why_not.empty())
        check.why_not = listed.kind == ListedHash::Kind::one ? "it is not the one " + sums_path + " lists"
                                                             : "the SHA256SUMS beside it gives no one hash for it";
    return clause;
}

// The file hash line: the module's SHA-256 against the one the reference
// results were made from, and against SHA256SUMS beside it.
HashCheck check_hash(const std::string& module_path, const ReferenceResults* reference, std::ostream& out)
{
    HashCheck check;
    const auto hash = sha256_of_file(module_path);
    if (!hash) {
        out << "file hash:         cannot read " << module_path << '\n';
        return check;
    }
    std::string clauses;
    if (reference != nullptr) {
        const bool same = reference->module_sha256 == *hash;
        clauses = same ? std::string("as the reference results record")
                       : "the reference results record " + reference->module_sha256;
        check.released = same ? Known::yes : Known::no;
        if (!same)
            check.why_not = "its SHA-256 is not that of the module the reference results were made from";
    }
    const std::string sums = compare_with_sums(module_path, *hash, check);
    clauses += clauses.empty() || sums.empty() ? sums : " and " + sums;
    out << "file hash:         ";
    if (clauses.empty())
        out << "SHA-256 " << *hash << " (not compared: no reference results, no SHA256SUMS beside the module)\n";
    else if (check.released == Known::no)
        out << "MISMATCH: " << file_name_of(module_path) << " is SHA-256 " << *hash << ", " << clauses << '\n';
    else
        out << "SHA-256 " << *hash << ", " << clauses << '\n';
    return check;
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
    const uint16_t control_word = x87_control_word();
    const int precision = setting.precision_bits ? *setting.precision_bits : hostkit::x87_precision_bits(control_word);
    const Rounding rounding = setting.rounding ? *setting.rounding : hostkit::x87_rounding(control_word);
    return std::string(hostkit::rounding_name(rounding)) + "/" + std::to_string(precision);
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

// The reference results: the file given, else the one beside the module,
// else the one beside the program, read whole; or why there are none.
struct Reference {
    std::string path;  // empty when none was found
    std::optional<ReferenceResults> results;
    std::string problem;  // "none found (looked at ...)", or why it cannot be used
};

Reference find_reference(const HostOptions& options, const VerifyOptions& verify)
{
    Reference reference;
    const std::string beside_module = folder_of(options.module_path) + kReferenceResultsFile;
    const std::string beside_program = verify.program_folder + kReferenceResultsFile;
    if (!verify.reference.empty())
        reference.path = verify.reference;
    else if (exists(beside_module))
        reference.path = beside_module;
    else if (exists(beside_program))
        reference.path = beside_program;
    if (reference.path.empty()) {
        reference.problem = "none found (looked at " + beside_module +
                            (beside_program != beside_module ? ", " + beside_program : std::string()) + ")";
        return reference;
    }
    try {
        reference.results = read_reference_results(reference.path);
    } catch (const std::exception& e) {
        reference.problem = reference.path + ": " + e.what();
    }
    return reference;
}

// Where the user gets what verify could not find.
std::string what_to_copy(const std::string& program_folder)
{
    return std::string("copy ") + kReferenceResultsFile + " from the release archive into " +
           (program_folder.empty() ? std::string("the program's folder") : program_folder) +
           " (beside the program) or beside the module, or name it with --reference FILE";
}

// The calls of the reference results, under each recorded setting and
// again under the host's, compared; the tally lines on `out`.
struct CallsCheck {
    AnswerComparison recorded, host;
};

CallsCheck run_reference(const HostOptions& options, const ReferenceResults& reference,
                         const ModuleFunction* const functions[2], std::ostream& out)
{
    const Tolerance tolerance = Tolerance::between(reference, this_processor(), c_library_log_form());
    CallsCheck calls{AnswerComparison(tolerance, kShownDifferences), AnswerComparison(tolerance, kShownDifferences)};

    // Each line under the setting it was recorded at.
    std::vector<std::string> settings_seen;
    for (const ReferenceLine& line : reference.lines) {
        const ScopedFpSetting setting(line.setting);
        run_line(line, functions, line.setting_name, calls.recorded);
        if (std::find(settings_seen.begin(), settings_seen.end(), line.setting_name) == settings_seen.end())
            settings_seen.push_back(line.setting_name);
    }
    calls.recorded.finish();
    out << "recorded settings: " << settings_seen.size() << " settings, ";
    print_tally(calls.recorded, out);

    // The lines recorded at the host's setting, again, with that setting
    // put in force as the other commands put it for their calls.
    if (!options.fp_setting.empty()) {
        const ScopedFpSetting setting(options.fp_setting);
        const std::string name = precision_and_rounding(options.fp_setting);
        for (const ReferenceLine& line : reference.lines)
            if (line.setting_name == name)
                run_line(line, functions, name + " (the host's setting)", calls.host);
        calls.host.finish();
        out << "host's setting:    " << name << ", ";
        if (calls.host.calls(0) == 0)
            out << "no results recorded at it: not checked\n";
        else
            print_tally(calls.host, out);
    }
    return calls;
}

void print_reference_line(const Reference& reference, std::ostream& out)
{
    if (!reference.results) {
        out << "reference results: " << reference.problem << '\n';
        return;
    }
    const ReferenceResults& results = *reference.results;
    const std::string here = this_processor();
    const std::string log_here = c_library_log_form();
    const Tolerance tolerance = Tolerance::between(results, here, log_here);
    out << "reference results: " << reference.path << ", " << results.lines.size() << " lines, recorded on "
        << results.processor << (tolerance.one_ulp[1] ? " (this is " + here + ")" : " (this processor)")
        << ", C library log " << results.log_form << (tolerance.one_ulp[0] ? " (here " + log_here + ")" : "")
        << '\n';
}

// "NOT verified: N of M calls differ ...", and the first of them.
void print_differences(const CallsCheck& calls, bool first_reason, std::ostream& out)
{
    std::vector<CallDifference> differences = calls.recorded.differences();
    differences.insert(differences.end(), calls.host.differences().begin(), calls.host.differences().end());
    differences.resize(std::min(differences.size(), kShownDifferences));
    out << (first_reason ? "NOT verified: " : "and ") << calls.recorded.differing() + calls.host.differing()
        << " of " << calls.recorded.calls() + calls.host.calls() << " calls differ from the reference results";
    if (calls.recorded.tolerance().one_ulp[1])
        out << " (recorded on another processor; this one's x87 fyl2x, fyl2xp1 or f2xm1 may round differently)";
    out << "; the first " << differences.size() << ":\n";
    for (const CallDifference& d : differences)
        show_difference(d, out);
}

// What another processor changed within the release's promise, in words.
std::string tolerated_text(const CallsCheck& calls)
{
    const AnswerComparison& r = calls.recorded;
    const AnswerComparison& h = calls.host;
    std::string tolerated;
    if (r.moved_count(0) + h.moved_count(0) != 0)
        tolerated += "LOGBETA differs on " + std::to_string(r.moved_count(0) + h.moved_count(0)) + " of " +
                     std::to_string(r.calls(0) + h.calls(0)) + " calls and BETA on " +
                     std::to_string(r.moved_count(1) + h.moved_count(1)) +
                     " (this processor's fyl2x or fyl2xp1 rounds a logarithm the other way)";
    for (int f = 0; f < 2; ++f) {
        const size_t within = r.within_ulp(f) + h.within_ulp(f);
        if (within == 0)
            continue;
        tolerated += tolerated.empty() ? "" : "; ";
        tolerated += std::string(kAnswerFunctions[f]) + " differs by 1 ulp on " + std::to_string(within) + " of " +
                     std::to_string(r.calls(f) + h.calls(f)) + " calls (this processor's " +
                     (f == 1 ? "f2xm1" : "form of the C library's log") + ")";
    }
    return tolerated;
}

// The verdict line: the released file (its hash) and the released
// results computed here (the calls), each yes, no or could not tell.
int print_verdict(const HashCheck& hash, const CallsCheck* calls, const std::string& module_path,
                  const Reference& reference, const VerifyOptions& verify, std::ostream& out)
{
    const bool calls_differ = calls != nullptr && calls->recorded.differing() + calls->host.differing() != 0;
    if (hash.released == Known::no) {
        out << "NOT verified: the module file is not the released one (" << hash.why_not << "): copy "
            << file_name_of(module_path) << " from the release archive again\n";
        if (calls_differ)
            print_differences(*calls, false, out);
        return kExitBadInput;
    }
    if (calls_differ) {
        print_differences(*calls, true, out);
        return kExitBadInput;
    }
    if (calls == nullptr || hash.released == Known::unknown) {
        out << "NOT verified: could not tell whether it is the released module computing the released results: "
            << (reference.results ? "the module file cannot be read" : "no usable reference results") << "; "
            << what_to_copy(verify.program_folder) << '\n';
        return kExitBadInput;
    }
    const std::string tolerated = tolerated_text(*calls);
    const Tolerance& tolerance = calls->recorded.tolerance();
    if (tolerated.empty()) {
        out << (tolerance.one_ulp[0] || tolerance.one_ulp[1] ? "verified on another processor: every call as recorded\n"
                                                             : "verified\n");
        return kExitOk;
    }
    out << "verified on another processor: " << tolerated << '\n';
    for (const AnswerComparison* tally : {&calls->recorded, &calls->host})
        for (const CallDifference& d : tally->moved_by_log())
            show_difference(d, out);
    return kExitOk;
}

}  // namespace

int run_verify(const HostOptions& options, const VerifyOptions& verify, std::ostream& out, std::ostream& err)
{
    out << "module:            " << options.module_path << '\n';
    const Reference reference = find_reference(options, verify);
    const HashCheck hash = check_hash(options.module_path, reference.results ? &*reference.results : nullptr, out);

    // Refused calls are recorded with the result a host stores by default,
    // a quiet NaN, whatever --invalid-result says.
    HostOptions recorded_host = options;
    recorded_host.invalid_result = std::numeric_limits<double>::quiet_NaN();
    const auto session = open_module(recorded_host, err, probe_for(options.module_path));
    if (!session) {
        out << "NOT verified: the module cannot be loaded\n";
        return kExitModuleError;
    }
    const ModuleFunction* functions[2];
    if (!find_functions(*session->module, functions, out)) {
        out << "NOT verified: the module lacks functions the release has\n";
        return kExitBadInput;
    }
    print_reference_line(reference, out);
    if (!reference.results)
        return print_verdict(hash, nullptr, options.module_path, reference, verify, out);
    const CallsCheck calls = run_reference(options, *reference.results, functions, out);
    return print_verdict(hash, &calls, options.module_path, reference, verify, out);
}

}  // namespace tovanhost
