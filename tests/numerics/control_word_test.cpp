// The caller's floating-point control settings survive every routine that
// touches the rounding direction, for every direction and both precisions.
#include <fenv.h>

#include <gtest/gtest.h>

#include "log_gamma_double.h"
#include "numerics/numerics.h"
#include "support/fp_env.h"

namespace {

// One parameter set: a <fenv.h> rounding direction and an x87 precision-control value, both handed
// to fp_env::Scoped.
struct Setting {
    int rounding;
    uint16_t precision;
};

class ControlWord : public ::testing::TestWithParam<Setting> {};

TEST_P(ControlWord, IsUnchangedAfterEachRoutine)
{
    const Setting s = GetParam();
    fp_env::Scoped scope(s.rounding, s.precision);
    // Both registers are read after the scope has applied the parameter, so the baseline is the
    // requested setting rather than the process default.
    const uint16_t cw = fp_env::x87_control_word();
    const uint32_t csr = fp_env::mxcsr();

    // The name is carried only for the failure messages, since the same function appears with
    // several arguments.
    struct Call {
        const char* what;
        double (*f)(double);
        double x;
    };
    const Call calls[] = {
        {"exp_asm", exp_asm, 1.5},       {"exp_asm", exp_asm, -700.25},  {"exp_asm", exp_asm, 709.0},
        {"log_gamma", log_gamma, 7.3},   {"log_gamma", log_gamma, 0.5},  {"log_gamma", log_gamma, 1.25},
        {"log_gamma", log_gamma, 100.0}, {"log1p_small", log1p_small, 0.01},
    };
    for (const Call& c : calls) {
        // Storing into a volatile keeps the otherwise unused call from being optimised away.
        volatile double sink = c.f(c.x);
        (void)sink;
        EXPECT_EQ(cw, fp_env::x87_control_word()) << c.what << "(" << c.x << ")";
        // The low six MXCSR bits are the sticky exception flags, which these calls may set;
        // masking them compares only the control fields.
        EXPECT_EQ(csr & ~0x3Fu, fp_env::mxcsr() & ~0x3Fu) << c.what << "(" << c.x << ")";
    }
    volatile double sink = log_beta(0.5, 40.0);
    (void)sink;
    EXPECT_EQ(cw, fp_env::x87_control_word()) << "log_beta";
}

// Four directions times two precisions gives eight runs of the test above.
INSTANTIATE_TEST_SUITE_P(EveryDirectionAndPrecision, ControlWord,
                         ::testing::Values(Setting{FE_TONEAREST, X87_PRECISION_64},
                                           Setting{FE_DOWNWARD, X87_PRECISION_64},
                                           Setting{FE_UPWARD, X87_PRECISION_64},
                                           Setting{FE_TOWARDZERO, X87_PRECISION_64},
                                           Setting{FE_TONEAREST, X87_PRECISION_53},
                                           Setting{FE_DOWNWARD, X87_PRECISION_53},
                                           Setting{FE_UPWARD, X87_PRECISION_53},
                                           Setting{FE_TOWARDZERO, X87_PRECISION_53}));

TEST(ExpAsm, FloorIsTakenTowardMinusInfinityWhateverTheCallerRounds)
{
    // y = x log2(e) just above and below an integer: a floor under the
    // caller's direction would be off by one and the result by a factor 2.
    for (int rounding : {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
        fp_env::Scoped scope(rounding, X87_PRECISION_64);
        EXPECT_NEAR(2.0, exp_asm(0.6931471805599453), 1e-15) << rounding;
        EXPECT_NEAR(0.5, exp_asm(-0.6931471805599453), 1e-15) << rounding;
        // Here y is about 0.7213: to nearest and upward give an integer part of 1, the floor 0.
        // For -0.5, y is about -0.7213: toward zero and upward give 0, the floor -1. So each
        // direction other than downward is caught by one of these pairs.
        EXPECT_NEAR(1.6487212707001282, exp_asm(0.5), 1e-15) << rounding;
        EXPECT_NEAR(0.6065306597126334, exp_asm(-0.5), 1e-15) << rounding;
    }
}

}  // namespace
