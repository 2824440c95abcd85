// accuracy_report: the module's LOGBETA and BETA, and the peers a user
// would pick instead, against correctly rounded values from MPFR.
//
// The module is loaded from its file and called through its callbacks, as
// a host calls it, with the x87 unit at 64-bit precision and again at 53
// bits (the precision set around the module's calls only: the module works
// at whatever precision its caller has set).  Each region of comparison/regions.h is measured for
// every implementation; the output is a Markdown document (the tables of
// docs/accuracy.md) and a CSV file with the error of the module's LOGBETA
// over a grid of log10(a) x log10(b), which accuracy/heatmap.py draws.
//
// Errors.  In ulps, (computed - exact) / ulp(exact rounded to double),
// against the exact value (the oracle gives the rounded value and where the
// exact one lies from it).  Where |ln B| < 1e-3 a relative error says
// little (ln B crosses zero, and a tiny absolute error is many ulps of a
// tiny result), so there the absolute error is reported instead, and
// those pairs are left out of the ulp columns of LOGBETA.  B never comes
// near zero that way, and is judged in ulps throughout.  A wrong class is
// NaN or an infinity where the exact value is finite, or a finite value
// where it is not; the module's BETA counts a refused call (status not 0)
// as not finite.  Those pairs are counted, and left out of the ulp columns.
//
// The references are the expensive part (MPFR at up to a few thousand
// bits for arguments near 1e300), so they are computed on every core.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <mpfr.h>

#include "comparison/module_under_test.h"
#include "comparison/peers.h"
#include "comparison/regions.h"
#include "numerics/numerics.h"
#include "support/fp_env.h"
#include "support/mpfr_oracle.h"

#ifndef TOVAN_MODULE_PATH
#error "TOVAN_MODULE_PATH, the module the build produces, must come from the build"
#endif

namespace {

namespace oracle = mpfr_oracle;
using comparison::Pair;

// Below this |ln B| the error is stated as an absolute one.
constexpr double NEAR_ZERO = 1e-3;

struct Options {
    std::string module = TOVAN_MODULE_PATH;
    size_t count = comparison::PAIRS_PER_REGION;
    int cells_zoom = 36;            // grid cells per axis, log10 in [-3, 6]
    int cells_full = 40;            // grid cells per axis, log10 in [-300, 300]
    int samples_per_cell = 16;
    unsigned threads = 0;           // 0: every core
    std::string markdown = "accuracy.md";
    std::string heatmap_csv = "accuracy-heatmap.csv";
    std::string summary_csv = "accuracy-summary.csv";
    std::string picture = "accuracy-heatmap.png";  // as the document links it
    std::string across_targets;     // Markdown from tools/compare_targets.py, if any
};

[[noreturn]] void usage(const char* why)
{
    fprintf(stderr,
            "accuracy_report: %s\n"
            "usage: accuracy_report [--module PATH] [--count N] [--cells-zoom N] [--cells-full N]\n"
            "                       [--samples-per-cell N] [--threads N] [--markdown FILE]\n"
            "                       [--heatmap-csv FILE] [--summary-csv FILE] [--picture NAME]\n"
            "                       [--across-targets FILE]\n",
            why);
    exit(3);
}

Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (i + 1 >= argc)
            usage(("no value after " + flag).c_str());
        const std::string value = argv[++i];
        auto number = [&]() -> long {
            char* end;
            const long n = strtol(value.c_str(), &end, 10);
            if (*end != 0 || n < 0)
                usage(("not a count: " + flag + " " + value).c_str());
            return n;
        };
        if (flag == "--module")
            o.module = value;
        else if (flag == "--count")
            o.count = static_cast<size_t>(number());
        else if (flag == "--cells-zoom")
            o.cells_zoom = static_cast<int>(number());
        else if (flag == "--cells-full")
            o.cells_full = static_cast<int>(number());
        else if (flag == "--samples-per-cell")
            o.samples_per_cell = static_cast<int>(number());
        else if (flag == "--threads")
            o.threads = static_cast<unsigned>(number());
        else if (flag == "--markdown")
            o.markdown = value;
        else if (flag == "--heatmap-csv")
            o.heatmap_csv = value;
        else if (flag == "--summary-csv")
            o.summary_csv = value;
        else if (flag == "--picture")
            o.picture = value;
        else if (flag == "--across-targets")
            o.across_targets = value;
        else
            usage(("unknown option " + flag).c_str());
    }
    if (o.count == 0 || o.samples_per_cell <= 0)
        usage("counts must be positive");
    if (o.threads == 0)
        o.threads = std::max(1u, std::thread::hardware_concurrency());
    return o;
}

// f(i) for i in [0, n) on `threads` threads.  Each thread frees MPFR's
// caches of constants, which are per thread, before it ends.
void parallel_for(size_t n, unsigned threads, const std::function<void(size_t)>& f)
{
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (size_t i; (i = next.fetch_add(1)) < n;)
                f(i);
            mpfr_free_cache();
        });
    for (std::thread& t : pool)
        t.join();
}

std::string text(const char* pattern, double value)
{
    char buffer[64];
    snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

// Shortest round-trip text of a double, as a reader would type it.
std::string shortest(double x)
{
    char buffer[40];
    for (int digits = 1; digits <= 17; ++digits) {
        snprintf(buffer, sizeof buffer, "%.*g", digits, x);
        if (strtod(buffer, nullptr) == x)
            break;
    }
    return buffer;
}

std::string pair_text(const Pair& p)
{
    return "(" + shortest(p.a) + ", " + shortest(p.b) + ")";
}

// An error in ulps for a table cell: three significant digits, small
// values with two decimals.
std::string ulps_text(double e)
{
    const double m = fabs(e);
    if (isinf(m))
        return "> 1e308";
    if (m < 10)
        return text("%.2f", m);
    if (m < 1e4)
        return text("%.0f", m);
    return text("%.2g", m);
}

// ---------------------------------------------------------------------------
// Measurement

// The x87 precisions a host may run the module at: 64 bits (Linux, and
// Windows programs built with mingw-w64) and 53 bits (Windows programs
// built with Microsoft's C runtime).
constexpr uint16_t PRECISIONS[] = {X87_PRECISION_64, X87_PRECISION_53};

int precision_bits(uint16_t precision)
{
    return precision == X87_PRECISION_53 ? 53 : 64;
}

// One call of a callback with the x87 precision set around it only.
comparison::CallResult call_at(mcn_callback callback, const Pair& p, uint16_t precision)
{
    fp_env::ScopedPrecision scope(precision);
    return comparison::call(callback, p.a, p.b);
}

struct Reference {
    oracle::Reference log_beta;
    oracle::Reference beta;
};

// Which of the two functions an implementation computes.
enum class Kind { LogBeta, Beta };

struct Implementation {
    std::string name;
    Kind kind;
    bool module;    // the module through its callbacks
    int precision;  // the module's x87 precision, 64 or 53 bits; 0 for a peer
    std::function<double(const Pair&)> evaluate;
};

struct Tally {
    size_t pairs = 0;       // all pairs of the region
    size_t measured = 0;    // those in the ulp columns
    double max_ulps = 0;
    double sum_ulps = 0;
    size_t above_one = 0;   // |error| > 1 ulp
    size_t wrong_class = 0;
    size_t near_zero = 0;   // |ln B| < NEAR_ZERO (LOGBETA only)
    double max_abs = 0;     // the largest absolute error among them
    Pair worst{0, 0};       // where max_ulps is reached
    Pair first_wrong{0, 0};

    double mean_ulps() const { return measured ? sum_ulps / measured : 0; }
};

bool is_finite(double x)
{
    return isfinite(x) != 0;
}

// Finite or not: what a wrong class is judged on.  A refusal of the
// module's BETA arrives here as NaN, and is right where B is beyond the
// double range.
bool same_class(double computed, const oracle::Reference& exact)
{
    return is_finite(computed) == is_finite(exact.rounded);
}

void add(Tally& t, const Pair& p, double computed, const oracle::Reference& exact, bool judge_near_zero)
{
    ++t.pairs;
    if (!same_class(computed, exact)) {
        if (t.wrong_class++ == 0)
            t.first_wrong = p;
        return;
    }
    if (!is_finite(computed))
        return;
    if (judge_near_zero && fabs(exact.rounded) < NEAR_ZERO) {
        ++t.near_zero;
        t.max_abs = std::max(t.max_abs, fabs(oracle::abs_error(computed, exact)));
        return;
    }
    const double e = fabs(oracle::ulp_error(computed, exact));
    ++t.measured;
    t.sum_ulps += e;
    if (e > 1)
        ++t.above_one;
    if (t.measured == 1 || e > t.max_ulps) {
        t.max_ulps = e;
        t.worst = p;
    }
}

struct RegionResult {
    const comparison::Region* region;
    std::vector<Tally> tallies;  // one per implementation
    size_t direct_mismatches;    // callback against log_beta, bit for bit
};

// ---------------------------------------------------------------------------
// Heat map: the module's LOGBETA over log10(a) x log10(b), at each precision.

struct Panel {
    const char* key;
    double lo, hi;  // log10 of the arguments
    int cells;
    uint64_t seed;
};

void heatmap(const Options& o, mcn_callback logbeta, std::ostream& csv)
{
    const Panel panels[] = {
        {"zoom", -3, 6, o.cells_zoom, 2001},
        {"full", -300, 300, o.cells_full, 2002},
    };
    csv << "panel,precision,i,j,log10a_lo,log10a_hi,log10b_lo,log10b_hi,samples,max_ulps,near_zero\n";
    for (const Panel& panel : panels) {
        // The samples first, all from one stream, so that the grid does not
        // depend on the order the threads finish in.
        const int n = panel.cells;
        const double width = (panel.hi - panel.lo) / n;
        struct Sample {
            int cell;
            Pair pair;
        };
        std::vector<Sample> samples;
        comparison::Draws d(panel.seed);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                for (int k = 0; k < o.samples_per_cell; ++k) {
                    const double la = panel.lo + width * (i + d.uniform(0, 1));
                    const double lb = panel.lo + width * (j + d.uniform(0, 1));
                    samples.push_back({i * n + j, {pow(10.0, la), pow(10.0, lb)}});
                }
        // One reference per sample serves both precisions.
        constexpr size_t P = sizeof PRECISIONS / sizeof PRECISIONS[0];
        std::vector<double> errors(samples.size() * P);
        std::vector<char> near_zero(samples.size());
        parallel_for(samples.size(), o.threads, [&](size_t s) {
            const Pair& p = samples[s].pair;
            const oracle::Reference exact = oracle::log_beta(p.a, p.b);
            near_zero[s] = fabs(exact.rounded) < NEAR_ZERO;
            for (size_t k = 0; k < P; ++k) {
                const comparison::CallResult r = call_at(logbeta, p, PRECISIONS[k]);
                errors[s * P + k] = r.status != 0 ? HUGE_VAL : fabs(oracle::ulp_error(r.value, exact));
            }
        });
        for (size_t k = 0; k < P; ++k) {
            std::vector<double> cell_max(n * n, -1);
            std::vector<int> cell_near_zero(n * n, 0);
            for (size_t s = 0; s < samples.size(); ++s) {
                const int c = samples[s].cell;
                const double e = errors[s * P + k];
                if (near_zero[s])
                    ++cell_near_zero[c];
                else
                    cell_max[c] = std::max(cell_max[c], isnan(e) ? HUGE_VAL : e);
            }
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    const int c = i * n + j;
                    csv << panel.key << ',' << precision_bits(PRECISIONS[k]) << ',' << i << ',' << j << ','
                        << panel.lo + width * i << ',' << panel.lo + width * (i + 1) << ','
                        << panel.lo + width * j << ',' << panel.lo + width * (j + 1) << ',' << o.samples_per_cell
                        << ',' << (cell_max[c] < 0 ? std::string("") : text("%.6g", cell_max[c])) << ','
                        << cell_near_zero[c] << '\n';
                }
        }
    }
}

// ---------------------------------------------------------------------------
// The document

void table_header(std::ostream& md)
{
    md << "| implementation | max ulps | mean ulps | > 1 ulp | wrong class | \\|ln B\\| < 1e-3: pairs, max abs error | "
          "worst at (a, b) |\n";
    md << "|---|---:|---:|---:|---:|---:|---|\n";
}

std::string share(size_t part, size_t whole)
{
    if (whole == 0)
        return "-";
    const double pct = 100.0 * part / whole;
    if (part == 0)
        return "0";
    if (pct < 0.1)
        return text("%.2g %%", pct);
    return text("%.1f %%", pct);
}

void table_row(std::ostream& md, const Implementation& impl, const Tally& t)
{
    md << "| " << impl.name << " | ";
    if (t.measured) {
        md << ulps_text(t.max_ulps) << " | " << ulps_text(t.mean_ulps()) << " | " << share(t.above_one, t.measured)
           << " | ";
    } else {
        md << "- | - | - | ";
    }
    md << (t.wrong_class ? std::to_string(t.wrong_class) + ", e.g. " + pair_text(t.first_wrong) : "0") << " | ";
    if (impl.kind == Kind::LogBeta)
        md << t.near_zero << (t.near_zero ? ", " + text("%.2g", t.max_abs) : std::string()) << " | ";
    else
        md << "- | ";
    md << (t.measured ? pair_text(t.worst) : "-") << " |\n";
}

// A value that is not finite, as the tables show it.
std::string special(double x, bool module)
{
    if (isnan(x))
        return module ? "refused" : "NaN";
    return x > 0 ? "inf" : "-inf";
}

// The error of one value for the named-case table.
std::string cell(double computed, const oracle::Reference& exact, bool judge_near_zero, bool module)
{
    if (!same_class(computed, exact))
        return "**" + (is_finite(computed) ? shortest(computed) : special(computed, module)) + "**";
    if (!is_finite(computed))
        return special(computed, module);
    if (judge_near_zero && fabs(exact.rounded) < NEAR_ZERO)
        return text("%.2g abs", fabs(oracle::abs_error(computed, exact)));
    return ulps_text(oracle::ulp_error(computed, exact));
}

// Which hosts run which precision, and what 53 bits cost, with the largest
// errors of the module's rows over every region.
void precision_paragraph(std::ostream& md, const std::vector<Implementation>& impls,
                         const std::vector<RegionResult>& results)
{
    auto worst = [&](Kind kind, int precision) {
        double m = 0;
        std::string where;
        for (size_t k = 0; k < impls.size(); ++k)
            if (impls[k].module && impls[k].kind == kind && impls[k].precision == precision)
                for (const RegionResult& r : results)
                    if (r.tallies[k].measured && r.tallies[k].max_ulps > m) {
                        m = r.tallies[k].max_ulps;
                        where = r.region->title;
                    }
        return ulps_text(m) + " ulps (" + where + ")";
    };
    md << "**x87 precision.** The module computes in the x87 extended format at whatever significand width the "
          "calling thread has set, and never changes it.  Linux hosts, on x86-64 and on i386, and Windows "
          "programs built with mingw-w64 run the x87 unit at 64 bits, the processor's own default; Windows "
          "programs built with Microsoft's C runtime, most Windows hosts among them, run it at 53 bits, the "
          "setting Windows gives every thread (a host that creates a Direct3D 9 device without "
          "`D3DCREATE_FPU_PRESERVE` even runs at 24 bits, not measured here).  The rows marked 53-bit are the "
          "module through the same callbacks with the precision set to 53 bits around its calls only; the "
          "peers compute in SSE registers and are the same either way.  What 53 bits cost: every sum and "
          "product of the method is rounded to 53 bits instead of 64, so LOGBETA moves by a few ulps of its "
          "largest term, the log-gamma values in the direct sum or p·ln q and (p + q − ½)·ln(q/(p + q)) in "
          "Stirling's form, which is many ulps of ln B where ln B is much smaller than they are.  BETA = "
          "e^(ln B) turns that absolute error of ln B into a relative one, and `exp_asm` rounds x·log2 e to the "
          "same 53 bits, so its error grows with |ln B|, to the order of |ln B| ulps, several hundred where "
          "|ln B| nears 700.  In the direct sum the three log-gamma values are rounded to double at either "
          "precision, so there the two settings differ less.  Over all regions the largest LOGBETA error is "
       << worst(Kind::LogBeta, 53) << " at 53 bits and " << worst(Kind::LogBeta, 64)
       << " at 64, the largest BETA error "
       << worst(Kind::Beta, 53) << " and " << worst(Kind::Beta, 64)
       << "; region by region the tables below give both.\n\n";
}

}  // namespace

int main(int argc, char** argv)
{
    const Options o = parse(argc, argv);
    const auto started = std::chrono::steady_clock::now();

    std::unique_ptr<comparison::ModuleUnderTest> module;
    try {
        module = std::make_unique<comparison::ModuleUnderTest>(o.module);
    } catch (const std::exception& e) {
        fprintf(stderr, "accuracy_report: %s\n", e.what());
        return 2;
    }
    const mcn_callback logbeta = module->logbeta();
    const mcn_callback beta = module->beta();

    // The module at each precision first, then the peers, LOGBETA's then
    // BETA's.  The 64-bit rows keep their plain names, which make bench's
    // report looks up.
    std::vector<Implementation> impls;
    for (const uint16_t precision : PRECISIONS) {
        const std::string suffix = precision == X87_PRECISION_64 ? "" : " 53-bit";
        impls.push_back({"module LOGBETA" + suffix, Kind::LogBeta, true, precision_bits(precision),
                         [=](const Pair& p) { return call_at(logbeta, p, precision).value; }});
    }
    for (const comparison::Peer& peer : comparison::log_beta_peers())
        impls.push_back(
            {peer.name, Kind::LogBeta, false, 0, [f = peer.function](const Pair& p) { return f(p.a, p.b); }});
    for (const uint16_t precision : PRECISIONS) {
        const std::string suffix = precision == X87_PRECISION_64 ? "" : " 53-bit";
        impls.push_back({"module BETA" + suffix, Kind::Beta, true, precision_bits(precision), [=](const Pair& p) {
                             const comparison::CallResult r = call_at(beta, p, precision);
                             return r.status == 0 ? r.value : NAN;
                         }});
    }
    for (const comparison::Peer& peer : comparison::beta_peers())
        impls.push_back(
            {peer.name, Kind::Beta, false, 0, [f = peer.function](const Pair& p) { return f(p.a, p.b); }});

    const std::vector<comparison::Region> regions = comparison::make_regions(o.count);
    std::vector<RegionResult> results;
    for (const comparison::Region& region : regions) {
        std::vector<Reference> refs(region.pairs.size());
        parallel_for(region.pairs.size(), o.threads, [&](size_t i) {
            const Pair& p = region.pairs[i];
            refs[i] = {oracle::log_beta(p.a, p.b), oracle::beta(p.a, p.b)};
        });
        RegionResult r{&region, std::vector<Tally>(impls.size()), 0};
        for (size_t k = 0; k < impls.size(); ++k) {
            const bool log_kind = impls[k].kind == Kind::LogBeta;
            for (size_t i = 0; i < region.pairs.size(); ++i) {
                const Pair& p = region.pairs[i];
                add(r.tallies[k], p, impls[k].evaluate(p), log_kind ? refs[i].log_beta : refs[i].beta, log_kind);
            }
        }
        for (const Pair& p : region.pairs) {
            const double via_callback = comparison::call(logbeta, p.a, p.b).value;
            const double direct = log_beta(p.a, p.b);
            if (memcmp(&via_callback, &direct, sizeof direct) != 0)
                ++r.direct_mismatches;
        }
        results.push_back(std::move(r));
        fprintf(stderr, "accuracy_report: region %s done\n", region.key.c_str());
    }

    std::ofstream csv(o.heatmap_csv);
    heatmap(o, logbeta, csv);
    csv.close();
    if (!csv) {
        fprintf(stderr, "accuracy_report: cannot write %s\n", o.heatmap_csv.c_str());
        return 1;
    }
    fprintf(stderr, "accuracy_report: heat map done\n");

    // Summary for the performance report: per region and implementation,
    // the largest error in ulps and the wrong classes.
    std::ofstream summary(o.summary_csv);
    summary << "region,implementation,function,max_ulps,mean_ulps,above_one,measured,wrong_class,near_zero,max_abs\n";
    for (const RegionResult& r : results)
        for (size_t k = 0; k < impls.size(); ++k) {
            const Tally& t = r.tallies[k];
            summary << r.region->key << ',' << impls[k].name << ','
                    << (impls[k].kind == Kind::LogBeta ? "LOGBETA" : "BETA") << ',' << text("%.6g", t.max_ulps) << ','
                    << text("%.6g", t.mean_ulps()) << ',' << t.above_one << ',' << t.measured << ','
                    << t.wrong_class << ',' << t.near_zero << ',' << text("%.6g", t.max_abs) << '\n';
        }
    summary.close();

    std::ostringstream md;
    md << "# Accuracy against MPFR\n\n"
          "Regenerated by `make accuracy` (accuracy/accuracy_report.cpp and accuracy/heatmap.py); do not edit by "
          "hand.\n\n"
          "The module's `LOGBETA` and `BETA` are called through their callbacks, exactly as a host calls them: "
          "the module file is loaded with the host kit (`mcn_main`, image record, handler) and each call fills a "
          "call record whose argument slots point at the two doubles.  Beside it are the libraries a user would "
          "pick instead:\n\n"
          "| implementation | call | library |\n|---|---|---|\n"
          "| glibc lgamma sum | `lgamma(a) + lgamma(b) - lgamma(a + b)` | glibc libm |\n"
          "| R lbeta, R beta | `lbeta(a, b)`, `beta(a, b)` | R's standalone math library (Debian's r-mathlib) |\n"
          "| GSL lnbeta, GSL beta | `gsl_sf_lnbeta_e`, `gsl_sf_beta_e`, error handler off | GSL |\n"
          "| Boost lgamma sum, Boost beta | `boost::math::lgamma` sum, `boost::math::beta`, errors to errno | "
          "Boost.Math |\n"
          "| glibc exp(lgamma sum) | `exp(lgamma(a) + lgamma(b) - lgamma(a + b))` | glibc libm |\n\n"
       << "Versions: " << comparison::peer_versions() << "; MPFR " << mpfr_get_version() << ".\n\n"
          "**Reference.** Every value is compared with the exact one, from MPFR "
          "(tests/support/mpfr_oracle): ln Γ(a) + ln Γ(b) − ln Γ(a + b) with a + b exact and a rigorous bound on "
          "the error of the sum, the working precision raised until the bound proves the rounding to double "
          "(ln Γ(1e300) is about 7e302, so a result near −700 needs over a thousand bits); B is e to that value, "
          "with the bound carried through.\n\n"
          "**Units.** Errors are in ulps: (computed − exact) / ulp(exact), the exact value rounded to double "
          "giving the ulp.  Where |ln B| < 1e-3 a relative error means nothing (ln B crosses zero there), so "
          "for LOGBETA those pairs are counted apart with their largest absolute error, and are not in the "
          "ulp columns.  A *wrong class* is NaN or an infinity where the exact value is finite, or a finite "
          "value where it is not (B beyond DBL_MAX); the module's BETA refuses a call whose B is beyond the "
          "double range (status 120836), and a refusal counts as not finite.  Wrong-class pairs are not in "
          "the ulp columns.\n\n"
       << "**Inputs.** " << o.count
       << " pairs per region, drawn with fixed seeds (comparison/regions.cpp); `make bench` times the same "
          "pairs.\n\n";
    precision_paragraph(md, impls, results);

    // Overview: the largest error per region and implementation.
    for (const Kind kind : {Kind::LogBeta, Kind::Beta}) {
        md << "## " << (kind == Kind::LogBeta ? "LOGBETA: ln B(a, b)" : "BETA: B(a, b)")
           << ", largest error in ulps (wrong classes in brackets)\n\n| region |";
        for (const Implementation& impl : impls)
            if (impl.kind == kind)
                md << ' ' << impl.name << " |";
        md << "\n|---|";
        for (const Implementation& impl : impls)
            if (impl.kind == kind)
                md << "---:|";
        md << '\n';
        for (const RegionResult& r : results) {
            md << "| " << r.region->title << " |";
            for (size_t k = 0; k < impls.size(); ++k) {
                if (impls[k].kind != kind)
                    continue;
                const Tally& t = r.tallies[k];
                std::string c = t.measured ? ulps_text(t.max_ulps) : "-";
                if (t.wrong_class)
                    c += " [" + std::to_string(t.wrong_class) + "]";
                md << ' ' << c << " |";
            }
            md << '\n';
        }
        md << '\n';
    }

    size_t mismatches = 0;
    for (const RegionResult& r : results)
        mismatches += r.direct_mismatches;
    md << "On every pair of every region the callback's LOGBETA is "
       << (mismatches == 0 ? "bit for bit the value of `log_beta` called directly."
                           : "NOT the value of `log_beta` called directly on " + std::to_string(mismatches) +
                                 " pairs.")
       << "\n\n";

    md << "## Regions\n\n"
          "Per implementation: the largest and the mean error in ulps, the share of pairs above 1 ulp, the wrong "
          "classes with the first pair that has one, for LOGBETA the pairs with |ln B| < 1e-3 and their largest "
          "absolute error, and where the largest error in ulps is reached.\n\n";
    for (const RegionResult& r : results) {
        md << "### " << r.region->title << "\n\n" << r.region->description << "; " << r.region->pairs.size()
           << " pairs.\n\n";
        for (const Kind kind : {Kind::LogBeta, Kind::Beta}) {
            table_header(md);
            for (size_t k = 0; k < impls.size(); ++k)
                if (impls[k].kind == kind)
                    table_row(md, impls[k], r.tallies[k]);
            md << '\n';
        }
    }

    // Named cases.
    const std::vector<comparison::NamedCase> cases = comparison::named_cases();
    std::vector<Reference> case_refs(cases.size());
    parallel_for(cases.size(), o.threads, [&](size_t i) {
        const Pair& p = cases[i].pair;
        case_refs[i] = {oracle::log_beta(p.a, p.b), oracle::beta(p.a, p.b)};
    });
    for (const Kind kind : {Kind::LogBeta, Kind::Beta}) {
        md << "## Named cases, " << (kind == Kind::LogBeta ? "LOGBETA" : "BETA")
           << "\n\nError in ulps (\"abs\": absolute error, where |ln B| < 1e-3); a value in bold is of the wrong "
              "class (\"refused\": the module's status 120836, its answer where B is beyond the double range).\n\n"
              "| (a, b) | exact, rounded |";
        for (const Implementation& impl : impls)
            if (impl.kind == kind)
                md << ' ' << impl.name << " |";
        md << "\n|---|---:|";
        for (const Implementation& impl : impls)
            if (impl.kind == kind)
                md << "---:|";
        md << '\n';
        for (size_t i = 0; i < cases.size(); ++i) {
            const oracle::Reference& exact = kind == Kind::LogBeta ? case_refs[i].log_beta : case_refs[i].beta;
            md << "| " << cases[i].text << " | " << text("%.17g", exact.rounded) << " |";
            for (const Implementation& impl : impls)
                if (impl.kind == kind) {
                    md << ' ' << cell(impl.evaluate(cases[i].pair), exact, kind == Kind::LogBeta, impl.module)
                       << " |";
                }
            md << '\n';
        }
        md << '\n';
    }

    if (!o.across_targets.empty()) {
        std::ifstream across(o.across_targets);
        if (!across) {
            fprintf(stderr, "accuracy_report: cannot read %s\n", o.across_targets.c_str());
            return 1;
        }
        md << across.rdbuf() << "\n";
    } else {
        md << "## Across targets\n\nNot measured in this run (`make accuracy` runs tools/compare_targets.py on "
              "the i386 and Windows builds).\n\n";
    }

    md << "## Where the module's LOGBETA is exact\n\n"
          "The largest error in ulps of the module's LOGBETA in each cell of a grid over log10(a) × log10(b), "
       << o.samples_per_cell
       << " pairs per cell drawn log-uniformly within it, the same pairs at both precisions: the upper row at "
          "64-bit x87 precision, the lower at 53 bits; on the left a and b from 1e-3 to 1e6 ("
       << o.cells_zoom << " cells a side), on the right from 1e-300 to 1e300 (" << o.cells_full
       << " cells a side).  The colour scale is logarithmic in ulps.  Pairs with |ln B| < 1e-3 are left out "
          "as in the tables; a cell that has only such pairs is grey.  The lines a = 15 and b = 15 mark where "
          "the module switches from the sum of three log-gamma values to Stirling's form for the larger "
          "argument.\n\n"
       << "![LOGBETA error in ulps over log10(a) x log10(b), at 64-bit and 53-bit x87 precision](" << o.picture
       << ")\n";

    std::ofstream out(o.markdown);
    out << md.str();
    out.close();
    if (!out) {
        fprintf(stderr, "accuracy_report: cannot write %s\n", o.markdown.c_str());
        return 1;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    fprintf(stderr, "accuracy_report: wrote %s, %s and %s in %.0f s on %u threads\n", o.markdown.c_str(),
            o.heatmap_csv.c_str(), o.summary_csv.c_str(), seconds, o.threads);
    return mismatches == 0 ? 0 : 1;
}
