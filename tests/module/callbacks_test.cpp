// LOGBETA and BETA through the callbacks, as the host calls them: values,
// argument checks in order, flags, invalid_result, and the caller's
// floating-point environment.
#include <fenv.h>
#include <math.h>

#include "module_fixture.h"
#include "support/bits.h"
#include "support/flags.h"
#include "support/fp_env.h"

namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kInvalid = MCN_RC_INVALID;
const double kInvalidResult = from_bits(0x7FF0000000000BAD);  // a signalling NaN

class Callbacks : public CallbackTest {
protected:
    void SetUp() override
    {
        CallbackTest::SetUp();
        host_.set_invalid_result(kInvalidResult);
    }

    // One call with fresh flags; the result starts as a sentinel so that a
    // path that forgets to write it shows.
    int32_t call(mcn_callback f, double a, double b)
    {
        a_ = a;
        b_ = b;
        record_ = mcn_call{};
        record_.args[0].value = &a_;
        record_.args[1].value = &b_;
        result_ = from_bits(0x1234567812345678);
        return f(&record_, &result_);
    }

    double a_ = 0, b_ = 0, result_ = 0;
    mcn_call record_{};
};

struct Case {
    double a, b;
    int32_t logbeta_status;
    uint64_t logbeta_bits;  // checked when the status is 0
    int32_t beta_status;
    uint64_t beta_bits;
    int marked;  // which argument a refusal marks: 0, 1, or -1 for none
};

TEST_F(Callbacks, ValuesStatusesAndMarks)
{
    const double nan = from_bits(0x7FF8000000000000);
    const Case cases[] = {
        {1, 1, kOk, 0x0000000000000000, kOk, 0x3FF0000000000000, -1},
        {2, 3, kOk, bits(-2.4849066497880004), kOk, bits(1.0 / 12), -1},
        {0.5, 0.5, kOk, bits(1.1447298858494002), kOk, bits(3.141592653589793), -1},
        {-1, nan, kInvalid, 0, kInvalid, 0, 0},
        {2, 0.0, kInvalid, 0, kInvalid, 0, 1},
        {2, -0.0, kInvalid, 0, kInvalid, 0, 1},
        {-HUGE_VAL, 2, kInvalid, 0, kInvalid, 0, 0},
        {HUGE_VAL, 2, kOk, bits(-HUGE_VAL), kOk, 0x0000000000000000, -1},
        {1e-310, 2, kOk, 0x40864E69394D9508, kInvalid, 0, -1},
        {1e308, 1e308, kOk, 0xFFE8AD469D5DBEE8, kOk, 0x0000000000000000, -1},
        // ln B 177 ulps inside the range, the computed sum beyond it (docs/abi.md).
        {0x1.ffffffffffd2bp+1023, 0x1.159cbc3695333p+1023, kOk, bits(-HUGE_VAL), kOk, 0x0000000000000000, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "(" << c.a << ", " << c.b << ")");
        for (int which = 0; which < 2; ++which) {
            const int32_t expected_status = which == 0 ? c.logbeta_status : c.beta_status;
            const uint64_t expected_bits = which == 0 ? c.logbeta_bits : c.beta_bits;
            const int32_t status = call(which == 0 ? logbeta_ : beta_, c.a, c.b);
            EXPECT_EQ(expected_status, status) << (which == 0 ? "LOGBETA" : "BETA");
            if (status == kOk) {
                EXPECT_EQ(hex_bits(from_bits(expected_bits)), hex_bits(result_)) << (which == 0 ? "LOGBETA" : "BETA");
                EXPECT_EQ(0, record_.args[0].flags);
                EXPECT_EQ(0, record_.args[1].flags);
            } else {
                EXPECT_EQ(hex_bits(kInvalidResult), hex_bits(result_));
                EXPECT_EQ(c.marked == 0 ? MCN_ARG_INVALID : 0, record_.args[0].flags);
                EXPECT_EQ(c.marked == 1 ? MCN_ARG_INVALID : 0, record_.args[1].flags);
            }
        }
    }
}

TEST_F(Callbacks, BetaIsRefusedFromItsLimitOn)
{
    // ln B(a, 1) = -ln a.  For subnormal a, -ln a falls by about 1e-15
    // from one double to the next, a hundredth of an ulp of 709.78, so a
    // bisection over the bit patterns of a finds arguments whose LOGBETA
    // is exactly BETA_LOG_LIMIT, the double below it and the double above.
    // At the limit and above BETA is refused with no argument marked;
    // below it the result is finite and just below DBL_MAX.
    const double limit = from_bits(0x40862E42FEFA39EF);
    const struct {
        double log_beta;
        int32_t beta_status;
    } cases[] = {{next_down(limit), kOk}, {limit, kInvalid}, {next_up(limit), kInvalid}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "LOGBETA " << hex_bits(c.log_beta));
        // The smallest subnormal a whose LOGBETA(a, 1) is not above the target.
        uint64_t low = 1, high = 0x000FFFFFFFFFFFFF;
        while (low < high) {
            const uint64_t middle = low + (high - low) / 2;
            ASSERT_EQ(kOk, call(logbeta_, from_bits(middle), 1.0));
            if (result_ <= c.log_beta)
                high = middle;
            else
                low = middle + 1;
        }
        const double a = from_bits(low);
        ASSERT_EQ(kOk, call(logbeta_, a, 1.0));
        ASSERT_EQ(hex_bits(c.log_beta), hex_bits(result_)) << "a = " << hex_bits(a);

        EXPECT_EQ(c.beta_status, call(beta_, a, 1.0)) << "a = " << hex_bits(a);
        EXPECT_EQ(0, record_.args[0].flags);
        EXPECT_EQ(0, record_.args[1].flags);
        if (c.beta_status == kOk) {
            EXPECT_TRUE(isfinite(result_)) << hex_bits(result_);
            EXPECT_GT(result_, 0x1.fffffffffp+1023) << hex_bits(result_);
        } else {
            EXPECT_EQ(hex_bits(kInvalidResult), hex_bits(result_));
        }
    }
}

TEST_F(Callbacks, EveryKindOfNanIsRejectedInEitherSlot)
{
    const uint64_t nans[] = {0x7FF8000000000000, 0xFFF8000000000000, 0x7FF0000000000001, 0xFFF7FFFFFFFFFFFF,
                             0xFFFFD10000000000, 0x7FFFFFFFFFFFFFFF};
    for (uint64_t n : nans) {
        for (mcn_callback f : {logbeta_, beta_}) {
            EXPECT_EQ(kInvalid, call(f, from_bits(n), 2.0)) << hex_bits(from_bits(n));
            EXPECT_EQ(MCN_ARG_INVALID, record_.args[0].flags);
            EXPECT_EQ(0, record_.args[1].flags);
            EXPECT_EQ(kInvalid, call(f, 2.0, from_bits(n))) << hex_bits(from_bits(n));
            EXPECT_EQ(0, record_.args[0].flags);
            EXPECT_EQ(MCN_ARG_INVALID, record_.args[1].flags);
        }
    }
}

TEST_F(Callbacks, SecondArgumentIsNotReadWhenTheFirstFails)
{
    for (mcn_callback f : {logbeta_, beta_}) {
        const double a = -1;
        mcn_call record{};
        record.args[0].value = &a;
        record.args[1].value = nullptr;  // reading it would crash
        double result = 0;
        EXPECT_EQ(kInvalid, f(&record, &result));
        EXPECT_EQ(MCN_ARG_INVALID, record.args[0].flags);
    }
}

TEST_F(Callbacks, FlagsKeepTheirOtherBits)
{
    // The host's own bits in both flag bytes; a refusal adds bit 0 to the
    // refused argument's byte and nothing else to either.
    struct FlagCase {
        double a, b;
        uint8_t a_flags, b_flags;  // after the call
    };
    const FlagCase flag_cases[] = {{-1, 2, 0xA5, 0x5A}, {2, -1, 0xA4, 0x5B}, {2, 3, 0xA4, 0x5A}};
    for (mcn_callback f : {logbeta_, beta_})
        for (const FlagCase& c : flag_cases) {
            a_ = c.a;
            b_ = c.b;
            record_ = mcn_call{};
            record_.args[0].value = &a_;
            record_.args[1].value = &b_;
            record_.args[0].flags = 0xA4;
            record_.args[1].flags = 0x5A;
            f(&record_, &result_);
            EXPECT_EQ(c.a_flags, record_.args[0].flags) << c.a << ", " << c.b;
            EXPECT_EQ(c.b_flags, record_.args[1].flags) << c.a << ", " << c.b;
        }

    a_ = -1;
    b_ = 2;
    record_ = mcn_call{};
    record_.args[0].value = &a_;
    record_.args[1].value = &b_;
    record_.args[0].flags = 0xFE;
    record_.args[1].flags = 0x80;
    EXPECT_EQ(kInvalid, logbeta_(&record_, &result_));
    EXPECT_EQ(0xFF, record_.args[0].flags);
    EXPECT_EQ(0x80, record_.args[1].flags);

    // A bit set by an earlier refusal stays through a later success.
    a_ = 2;
    EXPECT_EQ(kOk, logbeta_(&record_, &result_));
    EXPECT_EQ(0xFF, record_.args[0].flags);
    EXPECT_EQ(0x80, record_.args[1].flags);
}

TEST_F(Callbacks, InvalidResultIsCopiedBitForBitAndReadAfresh)
{
    for (double invalid : {kInvalidResult, -0.0, 42.5, from_bits(0xFFF0000000000001)}) {
        host_.set_invalid_result(invalid);
        EXPECT_EQ(kInvalid, call(logbeta_, 0.0, 1.0));
        EXPECT_EQ(hex_bits(invalid), hex_bits(result_));
        EXPECT_EQ(kInvalid, call(beta_, 1e-310, 2.0));  // B beyond the double range
        EXPECT_EQ(hex_bits(invalid), hex_bits(result_));
    }
}

TEST_F(Callbacks, HeaderAndOtherSlotBytesAreLeftAlone)
{
    a_ = 2;
    b_ = -2;
    record_ = mcn_call{};
    for (size_t i = 0; i < sizeof record_.host_header; ++i)
        record_.host_header[i] = static_cast<uint8_t>(0xC0 + i);
    record_.args[0].value = &a_;
    record_.args[1].value = &b_;
    record_.args[0].host_0 = 0x11;
    record_.args[0].host_2 = 0x2233;
    record_.args[1].host_0 = 0x44;
    record_.args[1].host_2 = 0x5566;
    const mcn_call before = record_;
    EXPECT_EQ(kInvalid, beta_(&record_, &result_));
    EXPECT_EQ(0, memcmp(before.host_header, record_.host_header, sizeof before.host_header));
    EXPECT_EQ(0x11, record_.args[0].host_0);
    EXPECT_EQ(0x2233, record_.args[0].host_2);
    EXPECT_EQ(0x44, record_.args[1].host_0);
    EXPECT_EQ(0x5566, record_.args[1].host_2);
    EXPECT_EQ(&a_, record_.args[0].value);
    EXPECT_EQ(&b_, record_.args[1].value);
}

TEST_F(Callbacks, NanArgumentRaisesInvalidOperation)
{
    int raised = flags_raised_by([&] { call(logbeta_, from_bits(0x7FF8000000000000), 2.0); });
    EXPECT_TRUE(raised & FE_INVALID) << flag_names(raised);
    raised = flags_raised_by([&] { call(beta_, 2.0, from_bits(0x7FF8000000000000)); });
    EXPECT_TRUE(raised & FE_INVALID) << flag_names(raised);
}

TEST_F(Callbacks, CallersFloatingPointControlIsUnchanged)
{
    const double pairs[][2] = {{2, 3}, {0.5, 40}, {1e-5, 1e5}, {300, 400}, {-1, 2}, {1e308, 1e308}, {0.1, 0.2}};
    for (int rounding : {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
        for (uint16_t precision : {X87_PRECISION_64, X87_PRECISION_53}) {
            fp_env::Scoped scope(rounding, precision);
            const uint16_t cw = fp_env::x87_control_word();
            const uint32_t csr = fp_env::mxcsr() & ~0x3Fu;  // without the sticky flags
            for (const auto& p : pairs) {
                for (mcn_callback f : {logbeta_, beta_}) {
                    call(f, p[0], p[1]);
                    EXPECT_EQ(cw, fp_env::x87_control_word()) << p[0] << ", " << p[1];
                    EXPECT_EQ(csr, fp_env::mxcsr() & ~0x3Fu) << p[0] << ", " << p[1];
                }
            }
        }
    }
}

}  // namespace
