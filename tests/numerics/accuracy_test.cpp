// Accuracy of the numerics against correctly rounded values from MPFR.
//
// Each table row draws a few thousand deterministic arguments from one
// range, measures the error of every result against the exact value and
// prints one line: the largest and the mean error in the row's unit, and,
// whatever the unit, the largest error in ulps of the result and the
// largest absolute error.  The bound asserted on each row is what the
// method achieves: measured over 100000 arguments per row (25000 for the
// slowest), then rounded up with a margin.
//
// Units.  "ulp" is (computed - exact) / ulp(exact rounded to double).  Where
// a result comes out of the cancellation of larger terms, an error of a few
// ulps of those terms is what the method can do, and the row counts in
// ulps of max(1, the largest term) instead:
//   - ln Gamma below 1: 1/x is rounded to double before its logarithm is
//     taken, about 1e-16 absolute, which is many ulps where ln Gamma(x)
//     approaches its zero at 1; and next to the zeros at 1 and 2 any
//     relative measure is meaningless.  These rows count in units of
//     ulp(max(1, |ln Gamma(x)|)): absolute error (in units of 2^-52) where
//     the result is below 1, relative error where it is above.
//   - ln B from the direct sum of three log-gamma values: the largest of
//     |ln Gamma(p)|, |ln Gamma(q)|, |ln Gamma(p + q)| and 1.
//   - ln B from the large-argument form
//         (s - 1/2) ln(q/s) - p ln q + p + ln Gamma(p) + C(q) - C(s):
//     the largest of its terms, the result and 1.  With p small the result
//     crosses zero where ln Gamma(p) = p ln q (B(p, q) = 1), and with p and q
//     both large p ln q is hundreds of times the result, so ulps of the
//     result are printed but not asserted.
//   - the Stirling tail: ulps of ln Gamma(x), the value it is added to.
#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <mpfr.h>

#include "log_gamma_double.h"
#include "numerics/numerics.h"
#include "numerics/stirling_correction.h"
#include "support/bits.h"
#include "support/mpfr_oracle.h"

namespace {

namespace oracle = mpfr_oracle;

// Arguments from the raw 64-bit output of mt19937_64, which the C++
// standard fixes bit for bit; the distributions of the standard library are
// not fixed, so they are not used.  Every step below is exact or a single
// IEEE operation in double, so the arguments do not depend on the library.
class Arguments {
public:
    explicit Arguments(uint64_t seed) : rng_(seed) {}

    // Uniform on [lo, hi], closed: hi itself comes out when lo + (hi - lo) u
    // rounds up to it.
    double uniform(double lo, double hi)
    {
        const double u = static_cast<double>(rng_() >> 11) * 0x1p-53;
        return lo + (hi - lo) * u;
    }

    // Log-uniform on [lo, hi], lo and hi positive normal doubles: the binade
    // is uniform among those the range touches and the significand uniform
    // within it; a draw outside [lo, hi] (in the partial binades at the
    // ends) is drawn again.
    double log_uniform(double lo, double hi)
    {
        const int first = ilogb(lo);
        const uint64_t binades = static_cast<uint64_t>(ilogb(hi) - first + 1);
        for (;;) {
            const int e = first + static_cast<int>((rng_() >> 11) % binades);
            const double significand = 1 + static_cast<double>(rng_() >> 12) * 0x1p-52;
            const double x = ldexp(significand, e);
            if (x >= lo && x <= hi)
                return x;
        }
    }

    bool coin() { return (rng_() >> 63) != 0; }

private:
    std::mt19937_64 rng_;
};

// An argument open at both ends of (lo, hi): drawn again at the ends.
template <class Draw>
double open(Draw draw, double lo, double hi)
{
    for (;;) {
        const double x = draw();
        if (x > lo && x < hi)
            return x;
    }
}

enum class Unit { Ulp, Scaled };

struct Error {
    double ulps;    // (computed - exact) / ulp(exact)
    double abs;     // computed - exact
    double scaled;  // (computed - exact) / the row's scale
};

struct Row {
    std::string name;
    Unit unit;
    double bound;  // on the largest |error| in the row's unit
    int count;
    uint64_t seed;
    // Draws an argument, returns the error and writes the argument to *where.
    std::function<Error(Arguments&, std::string* where)> measure;
};

Error error_against(double computed, const oracle::Reference& exact, double scale)
{
    const double abs = oracle::abs_error(computed, exact);
    return {oracle::ulp_error(computed, exact), abs, abs / scale};
}

std::string describe(double x)
{
    char text[64];
    snprintf(text, sizeof text, "%.17g (%s)", x, hex_bits(x).c_str());
    return text;
}

std::string format(const char* pattern, double value)
{
    char text[64];
    snprintf(text, sizeof text, pattern, value);
    return text;
}

// Measures every row, prints one line per row and checks its bound.
void run(const std::vector<Row>& rows, const char* scale_name)
{
    for (const Row& row : rows) {
        Arguments args(row.seed);
        double max_judged = 0, sum_judged = 0, max_ulps = 0, max_abs = 0;
        std::string worst;
        for (int i = 0; i < row.count; ++i) {
            std::string where;
            const Error e = row.measure(args, &where);
            const double judged = fabs(row.unit == Unit::Ulp ? e.ulps : e.scaled);
            sum_judged += judged;
            max_ulps = fmax(max_ulps, fabs(e.ulps));
            max_abs = fmax(max_abs, fabs(e.abs));
            if (!isnan(max_judged) && !(judged <= max_judged)) {
                max_judged = judged;
                worst = where;
            }
        }
        const std::string unit = row.unit == Unit::Ulp ? "ulp" : scale_name;
        std::cout << row.name << ": max " << format("%.3g", max_judged) << " " << unit << ", mean "
                  << format("%.3g", sum_judged / row.count) << " " << unit << " over " << row.count
                  << " args (max " << format("%.3g", max_ulps) << " ulp of the result, max abs "
                  << format("%.3g", max_abs) << "; worst at " << worst << ")" << std::endl;
        EXPECT_LE(max_judged, row.bound) << row.name << ", worst at " << worst;
    }
}

// ---------------------------------------------------------------------------

// The oracle against values computed independently, with mpmath at 5000
// bits, and its ulp against the definition.  The cases are the hard ones
// for it: deep cancellation in ln B and in the Stirling remainder, a
// logarithm of the beta function below DBL_MAX whose ln Gamma terms are
// not, subnormal results, and B beyond the double range at either end.
TEST(Accuracy, OracleAgreesWithIndependentValues)
{
    struct Case {
        const char* what;
        oracle::Reference value;
        uint64_t expected_bits;
    };
    const Case cases[] = {
        {"ln B(0x1.201da14793698p-7, 1.7989500705116244e+233)",
         oracle::log_beta(0x1.201da14793698p-7, 1.7989500705116244e+233), 0x3F7A4EFB3CBAF01Cu},
        {"ln B(3.0811495189142329e+288, 3.4164783686701714e+288)",
         oracle::log_beta(3.0811495189142329e+288, 3.4164783686701714e+288), 0xFBDD85568BEBC00Cu},
        {"ln B(1e308, 1e308)", oracle::log_beta(1e308, 1e308), 0xFFE8AD469D5DBEE9u},
        {"ln B(0.3, 14.9)", oracle::log_beta(0.3, 14.9), 0x3FD2B7C78AEB5E9Bu},
        {"ln B(2, 3)", oracle::log_beta(2, 3), 0xC003E116BCD39E7Du},
        {"ln B(1, 1)", oracle::log_beta(1, 1), 0x0000000000000000u},
        {"R(15)", oracle::stirling_remainder(15), 0x3F76C08F6F194A10u},
        {"R(1e300)", oracle::stirling_remainder(1e300), 0x016C92D503F699CBu},
        {"R(1e308)", oracle::stirling_remainder(1e308), 0x0000996734ACD367u},  // subnormal
        {"ln Gamma(1e300)", oracle::log_gamma(1e300), 0x7ED017F38E7A1AB5u},
        {"ln Gamma(0.5)", oracle::log_gamma(0.5), 0x3FE250D048E7A1BDu},
        {"ln Gamma(1e-300)", oracle::log_gamma(1e-300), 0x4085963447F87FB5u},
        {"ln Gamma(2)", oracle::log_gamma(2), 0x0000000000000000u},
        {"ln Gamma(1e308)", oracle::log_gamma(1e308), 0x7FF0000000000000u},  // beyond DBL_MAX
        {"ln(1 - 1/32)", oracle::log1p(-0x1p-5), 0xBFA0415D89E74444u},
        // e^-745 = 0.571 * 2^-1074 rounds up to the smallest subnormal.
        {"e^-745", oracle::exp(-745), 0x0000000000000001u},
        {"B(2, 3)", oracle::beta(2, 3), 0x3FB5555555555555u},
        {"B(0.5, 0.5)", oracle::beta(0.5, 0.5), 0x400921FB54442D18u},
        {"B(0.3, 14.9)", oracle::beta(0.3, 14.9), 0x3FF56F8730716F3Cu},
        {"B(1e-3, 1e15)", oracle::beta(1e-3, 1e15), 0x408E2BF42669BCF8u},
        {"B(1e-300, 1e-300)", oracle::beta(1e-300, 1e-300), 0x7E47E43C8800759Bu},
        {"B(300, 500)", oracle::beta(300, 500), 0x10100A69E5875699u},
        {"B(600, 470)", oracle::beta(600, 470), 0x0000000000001A7Au},  // subnormal
        // 0.085 of the smallest subnormal, and far below it.
        {"B(530, 545)", oracle::beta(530, 545), 0x0000000000000000u},
        {"B(1e300, 1e300)", oracle::beta(1e300, 1e300), 0x0000000000000000u},
        // 1/a for a = 1e-320, beyond DBL_MAX.
        {"B(1e-320, 1)", oracle::beta(1e-320, 1), 0x7FF0000000000000u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hex_bits(from_bits(c.expected_bits)), hex_bits(c.value.rounded)) << c.what;
        EXPECT_LE(fabs(c.value.residual_ulps), 0.5) << c.what;
    }
    EXPECT_NEAR(-0.4287499, oracle::exp(-745).residual_ulps, 1e-7);  // mpmath: -0.42874985...
    EXPECT_EQ(0.0, oracle::log_beta(1, 1).residual_ulps);
    EXPECT_NEAR(-0.3763981, oracle::beta(600, 470).residual_ulps, 1e-7);  // mpmath: -0.37639811...
    EXPECT_NEAR(0.0849141, oracle::beta(530, 545).residual_ulps, 1e-7);   // mpmath: 0.08491411...

    EXPECT_EQ(0x1p-52, oracle::ulp(1.0));
    EXPECT_EQ(0x1p-52, oracle::ulp(-1.5));
    EXPECT_EQ(0x1p-53, oracle::ulp(next_down(1.0)));
    EXPECT_EQ(0x1p-1074, oracle::ulp(0.0));
    EXPECT_EQ(0x1p-1074, oracle::ulp(0x1p-1050));
    EXPECT_EQ(0x1p-1074, oracle::ulp(0x1p-1022));
    EXPECT_EQ(0x1p-1073, oracle::ulp(0x1p-1021));
    EXPECT_EQ(0x1p971, oracle::ulp(1.7976931348623157e308));
    // 2^-1073 is 1.42875 ulp above the exact value of e^-745.
    EXPECT_NEAR(1.4287499, oracle::ulp_error(0x1p-1073, oracle::exp(-745)), 1e-7);
}

// ulp(max(1, |r|)): 2^-52 for results below 1, the result's ulp above.
double ulp_of_at_least_one(double r)
{
    return oracle::ulp(fmax(1.0, fabs(r)));
}

Error log_gamma_error(double x, std::string* where)
{
    *where = "x = " + describe(x);
    const oracle::Reference exact = oracle::log_gamma(x);
    return error_against(log_gamma(x), exact, ulp_of_at_least_one(exact.rounded));
}

// Uniform on [lo, hi): a draw of hi is drawn again.
double half_open(Arguments& a, double lo, double hi)
{
    for (;;) {
        const double x = a.uniform(lo, hi);
        if (x < hi)
            return x;
    }
}

TEST(Accuracy, LogGamma)
{
    // Next to the zeros at 1 and 2: 1 or 2 plus or minus a log-uniform offset.
    auto near_zero = [](Arguments& a) {
        const double centre = a.coin() ? 1.0 : 2.0;
        const double offset = a.log_uniform(0x1p-52, 0x1p-3);
        return a.coin() ? centre + offset : centre - offset;
    };
    // Measured over 100000 arguments: 1.20, 0.78, 0.50 (units of
    // ulp(max(1, |ln Gamma|))); 0.62, 1.36, 2.93, 1.47 ulp.  The largest
    // error in (2, 15) lies just above 2, where ln(x - 1) and ln Gamma(x - 1)
    // cancel to about 0.42 of the larger of them.
    const std::vector<Row> rows = {
        {"log_gamma (LOG_GAMMA_MIN_ARG, 1) log-uniform", Unit::Scaled, 2, 4000, 101,
         [](Arguments& a, std::string* w) {
             return log_gamma_error(open([&] { return a.log_uniform(LOG_GAMMA_MIN_ARG, 1); }, LOG_GAMMA_MIN_ARG, 1), w);
         }},
        {"log_gamma (0.5, 1) uniform", Unit::Scaled, 1.5, 2000, 102,
         [](Arguments& a, std::string* w) {
             return log_gamma_error(open([&] { return a.uniform(0.5, 1); }, 0.5, 1), w);
         }},
        {"log_gamma 1 or 2 +- [2^-52, 1/8] log-uniform", Unit::Scaled, 1, 2000, 103,
         [&](Arguments& a, std::string* w) { return log_gamma_error(near_zero(a), w); }},
        {"log_gamma [1, 1.5)", Unit::Ulp, 1, 4000, 104,
         [](Arguments& a, std::string* w) { return log_gamma_error(half_open(a, 1, 1.5), w); }},
        {"log_gamma [1.5, 2]", Unit::Ulp, 2, 4000, 105,
         [](Arguments& a, std::string* w) { return log_gamma_error(a.uniform(1.5, 2), w); }},
        {"log_gamma (2, 15)", Unit::Ulp, 4, 4000, 106,
         [](Arguments& a, std::string* w) {
             return log_gamma_error(open([&] { return a.uniform(2, 15); }, 2, 15), w);
         }},
        {"log_gamma [15, 1e300] log-uniform", Unit::Ulp, 2.5, 4000, 107,
         [](Arguments& a, std::string* w) { return log_gamma_error(a.log_uniform(15, 1e300), w); }},
    };
    run(rows, "ulp of max(1, |ln Gamma(x)|)");
}

// ---------------------------------------------------------------------------

// The scale of the large-argument form for p <= q: ulp of the largest of
// |ln Gamma(p)|, p ln q, |s ln(q/s)|, |result| and 1 (the term p never
// exceeds p ln q, q being at least 15).  Only its binade matters, so the
// logarithms are the platform's.
double large_argument_scale(double p, double q, double result)
{
    const double s = p + q;
    double largest = fmax(1.0, fabs(result));
    largest = fmax(largest, fabs(oracle::log_gamma(p).rounded));
    largest = fmax(largest, p * log(q));
    largest = fmax(largest, fabs(s * log1p(-p / s)));
    return oracle::ulp(largest);
}

enum class LogBetaScale { LargestLogGamma, LargeArgumentTerms };

Error log_beta_error(double a, double b, LogBetaScale scale, std::string* where)
{
    *where = "a = " + describe(a) + ", b = " + describe(b);
    const oracle::Reference exact = oracle::log_beta(a, b);
    const double unit = scale == LogBetaScale::LargestLogGamma
                            ? ulp_of_at_least_one(oracle::log_beta_largest_term(a, b))
                            : large_argument_scale(fmin(a, b), fmax(a, b), exact.rounded);
    return error_against(log_beta(a, b), exact, unit);
}

// Draws p from [p_lo, p_hi) and q from [q_lo, q_hi], both log-uniform, and
// hands them to log_beta in a random order.
std::function<Error(Arguments&, std::string*)> log_beta_case(double p_lo, double p_hi, double q_lo, double q_hi,
                                                             LogBetaScale scale)
{
    return [=](Arguments& a, std::string* w) {
        double p;
        do
            p = a.log_uniform(p_lo, p_hi);
        while (p >= p_hi);
        const double q = a.log_uniform(q_lo, q_hi);
        return a.coin() ? log_beta_error(p, q, scale, w) : log_beta_error(q, p, scale, w);
    };
}

// What rounding s = a + b to double, before its log-gamma is taken, adds
// to the direct sum: |psi(s)| |s - fl(s)|, the first-order change of
// ln Gamma(s) (the second order, psi'(s) (s - fl(s))^2 / 2, is below
// 2^-100 here).  s - fl(s) is exact by the two-sum of a and b, and psi is
// taken at the exact s with MPFR.
double sum_rounding_term(double a, double b)
{
    const double rounded = a + b;
    const double b_part = rounded - a;
    const double a_part = rounded - b_part;
    const double lost = (a - a_part) + (b - b_part);
    if (lost == 0)
        return 0;
    mpfr_t s, psi;
    mpfr_inits2(256, s, psi, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_d(s, a, MPFR_RNDN);
    mpfr_add_d(s, s, b, MPFR_RNDN);  // exact: both below 2^4 and above 2^-10
    mpfr_digamma(psi, s, MPFR_RNDN);
    const double term = fabs(mpfr_get_d(psi, MPFR_RNDN) * lost);
    mpfr_clears(s, psi, static_cast<mpfr_ptr>(nullptr));
    return term;
}

// The direct sum's error beyond the rounding of s, in ulps of max(1, the
// largest |ln Gamma| term): what the three log-gamma values and their sum
// lose, the part that log_beta's stated bound counts apart.
Error log_beta_direct_beyond_sum_error(double a, double b, std::string* where)
{
    *where = "a = " + describe(a) + ", b = " + describe(b);
    const oracle::Reference exact = oracle::log_beta(a, b);
    const double unit = ulp_of_at_least_one(oracle::log_beta_largest_term(a, b));
    Error e = error_against(log_beta(a, b), exact, unit);
    e.scaled = fmax(0.0, fabs(e.abs) - sum_rounding_term(a, b)) / unit;
    return e;
}

TEST(Accuracy, LogBeta)
{
    // Both arguments below 15: the direct sum.  Measured over 100000
    // arguments: 4.24.
    const double below_split = 0x1.dffffffffffffp+3;  // 0x402DFFFFFFFFFFFF, the double below 15
    const std::vector<Row> direct = {
        {"log_beta direct, a, b in [1e-3, 15)", Unit::Scaled, 6, 3000, 201,
         log_beta_case(1e-3, 15, 1e-3, below_split, LogBetaScale::LargestLogGamma)},
    };
    run(direct, "ulp of max(1, largest |ln Gamma| term)");
    // The same beyond what the rounding of a + b adds (sum_rounding_term).
    const std::vector<Row> direct_beyond_sum = {
        {"log_beta direct beyond |psi(s)| |s - fl(s)|, a, b in [1e-3, 15)", Unit::Scaled, 6, 3000, 201,
         [below_split](Arguments& a, std::string* w) {
             double p;
             do
                 p = a.log_uniform(1e-3, 15);
             while (p >= 15);
             const double q = a.log_uniform(1e-3, below_split);
             return a.coin() ? log_beta_direct_beyond_sum_error(p, q, w) : log_beta_direct_beyond_sum_error(q, p, w);
         }},
    };
    run(direct_beyond_sum, "ulp of max(1, largest |ln Gamma| term)");

    // The larger argument 15 or more: the large-argument form.  Measured
    // over 100000 arguments (25000 for the last two): 4.12, 1.90, 1.66 and
    // 0.64.  In ulps of the result the same arguments reach 7541 (near
    // B = 1), 639 and 256: ln Gamma(p) is rounded to double before it
    // cancels against p ln q, and so are ln p and ln q.
    const auto scale = LogBetaScale::LargeArgumentTerms;
    const std::vector<Row> large = {
        {"log_beta p in [1e-3, 15), q in [15, 1e15]", Unit::Scaled, 6, 3000, 202,
         log_beta_case(1e-3, 15, 15, 1e15, scale)},
        {"log_beta p in [1e-3, 15), q in [1e15, 1e300]", Unit::Scaled, 3, 2000, 203,
         log_beta_case(1e-3, 15, 1e15, 1e300, scale)},
        {"log_beta p, q in [15, 1e300]", Unit::Scaled, 3, 2000, 204, log_beta_case(15, 1e300, 15, 1e300, scale)},
        {"log_beta a = b in [15, 1e300]", Unit::Scaled, 1.5, 1000, 205,
         [](Arguments& a, std::string* w) {
             const double x = a.log_uniform(15, 1e300);
             return log_beta_error(x, x, LogBetaScale::LargeArgumentTerms, w);
         }},
    };
    run(large, "ulp of the largest term");
}

// Points where a + b is not a double and ln B is small beside ln Gamma(a +
// b)'s rounding: the direct sum is thousands of ulps of ln B off, and all
// but a few ulps of max(1, largest term) of that is |psi(s)| |s - fl(s)|.
// (0.97, 1.0296) has a + b exact; its error, hundreds of ulps of ln B,
// comes from log_gamma below 1, within that routine's own bound.
TEST(Accuracy, LogBetaDirectSumAtInexactSums)
{
    struct Point {
        double a, b;
        double ulps_of_result;  // about what the module is off, in ulps of ln B
    };
    const Point points[] = {
        {1, 1.00025, 1733}, {0.98, 1.0204081632653061, 1690}, {1, 1.01, 54.8}, {0.97, 1.0296, 371},
    };
    for (const Point& p : points) {
        const oracle::Reference exact = oracle::log_beta(p.a, p.b);
        const double computed = log_beta(p.a, p.b);
        const double unit = ulp_of_at_least_one(oracle::log_beta_largest_term(p.a, p.b));
        const double abs = oracle::abs_error(computed, exact);
        const double term = sum_rounding_term(p.a, p.b);
        const double ulps = oracle::ulp_error(computed, exact);
        std::cout << "log_beta(" << p.a << ", " << p.b << "): error " << format("%+.4g", ulps)
                  << " ulp of ln B; |psi(s)| |s - fl(s)| = " << format("%.3g", term / oracle::ulp(exact.rounded))
                  << " ulp of ln B; beyond it " << format("%.3g", fmax(0.0, fabs(abs) - term) / unit)
                  << " ulp of max(1, largest term)" << std::endl;
        // The stated bound: the rounding term plus 6 ulps of max(1, largest term).
        EXPECT_LE(fabs(abs), term + 6 * unit) << p.a << ", " << p.b;
        // And the figures quoted in numerics/log_beta.cpp stay what they are.
        EXPECT_NEAR(fabs(ulps), p.ulps_of_result, 0.01 * p.ulps_of_result) << p.a << ", " << p.b;
    }
}

TEST(Accuracy, LogBetaNamedValues)
{
    struct Named {
        double a, b;
        double relative;  // bound on |computed - exact| / |exact|
        double ulps;      // bound on |computed - exact| / ulp(exact)
    };
    const Named cases[] = {
        // Either side of the switch to the large-argument form.
        {0.3, 14.9, 2e-14, HUGE_VAL},
        {0.3, 15, 2e-14, HUGE_VAL},
        // Fifteen significant digits with p ln q = 1.15e-4 against ln Gamma(p).
        {1e-5, 1e5, 1e-15, HUGE_VAL},
        // -3 ln q cancels nothing: correctly rounded or next to it.
        {3, 1e300, HUGE_VAL, 1},
        // ln Gamma(1e308) is beyond the double range, the result is not.
        {1e308, 1e308, HUGE_VAL, 1},
    };
    for (const Named& c : cases) {
        const oracle::Reference exact = oracle::log_beta(c.a, c.b);
        const double computed = log_beta(c.a, c.b);
        const double relative = fabs(oracle::abs_error(computed, exact) / exact.rounded);
        const double ulps = oracle::ulp_error(computed, exact);
        std::cout << "log_beta(" << c.a << ", " << c.b << ") = " << describe(computed) << ", exact "
                  << describe(exact.rounded) << format(" %+.3f ulp", exact.residual_ulps)
                  << format(": error %+.3g ulp", ulps) << format(", relative %.3g", relative) << std::endl;
        EXPECT_LE(relative, c.relative) << c.a << ", " << c.b;
        EXPECT_LE(fabs(ulps), c.ulps) << c.a << ", " << c.b;
    }
}

// ---------------------------------------------------------------------------

Error stirling_error(double x, std::string* where)
{
    *where = "x = " + describe(x);
    return error_against(stirling_correction(x), oracle::stirling_remainder(x),
                         oracle::ulp(oracle::log_gamma(x).rounded));
}

TEST(Accuracy, Elementary)
{
    // Measured over 100000 arguments: 0.500, 0.512, 0.750 ulp.  exp_asm is
    // within 0.5005 ulp on [-1, 1]; the excess near the ends of its range
    // comes from y = x log2(e) held to 64 bits, an error that grows with |y|.
    const std::vector<Row> rows = {
        {"log1p_small |x| in [1e-300, 1/32] log-uniform", Unit::Ulp, 1, 3000, 301,
         [](Arguments& a, std::string* w) {
             const double m = a.log_uniform(1e-300, LOG1P_SERIES_LIMIT);
             const double x = a.coin() ? m : -m;
             *w = "x = " + describe(x);
             return error_against(log1p_small(x), oracle::log1p(x), 1);
         }},
        {"log1p_small [-1/32, 1/32] uniform", Unit::Ulp, 1, 3000, 302,
         [](Arguments& a, std::string* w) {
             const double x = a.uniform(-LOG1P_SERIES_LIMIT, LOG1P_SERIES_LIMIT);
             *w = "x = " + describe(x);
             return error_against(log1p_small(x), oracle::log1p(x), 1);
         }},
        {"exp_asm [-745, 709.78] uniform", Unit::Ulp, 1, 4000, 303,
         [](Arguments& a, std::string* w) {
             const double x = a.uniform(-745, 709.78);
             *w = "x = " + describe(x);
             return error_against(exp_asm(x), oracle::exp(x), 1);
         }},
    };
    run(rows, "ulp");

    // The tail against the exact remainder of Stirling's formula, in ulps of
    // ln Gamma(x).  Measured over 25000 arguments: 3.5e-4 and 1.1e-3; the
    // largest error is next to 15, where the first omitted term of the
    // series, c7/x^13 = 3.3e-18, is about 4.5 ulps of the tail itself.
    const std::vector<Row> stirling = {
        {"stirling_correction [15, 1e300] log-uniform", Unit::Scaled, 0.01, 2000, 304,
         [](Arguments& a, std::string* w) { return stirling_error(a.log_uniform(15, 1e300), w); }},
        {"stirling_correction [15, 30] uniform", Unit::Scaled, 0.01, 1000, 305,
         [](Arguments& a, std::string* w) { return stirling_error(a.uniform(15, 30), w); }},
    };
    run(stirling, "ulp of ln Gamma(x)");
}

}  // namespace
