#include "comparison/module_answer.h"

#include <fenv.h>
#include <string.h>

#include "hostkit/fp_flags.h"
#include "support/fp_env.h"

namespace comparison {

namespace {

constexpr unsigned EXCEPTION_BITS = hostkit::kExceptionFlags;

}  // namespace

const ControlSetting CONTROL_SETTINGS[12] = {
    {FE_TONEAREST, 64, "nearest/64"}, {FE_DOWNWARD, 64, "down/64"}, {FE_UPWARD, 64, "up/64"},
    {FE_TOWARDZERO, 64, "zero/64"},   {FE_TONEAREST, 53, "nearest/53"}, {FE_DOWNWARD, 53, "down/53"},
    {FE_UPWARD, 53, "up/53"},         {FE_TOWARDZERO, 53, "zero/53"}, {FE_TONEAREST, 24, "nearest/24"},
    {FE_DOWNWARD, 24, "down/24"},     {FE_UPWARD, 24, "up/24"},       {FE_TOWARDZERO, 24, "zero/24"},
};

Answer answer_of(mcn_callback callback, double a, double b)
{
    mcn_call record{};
    record.args[0].value = &a;
    record.args[1].value = &b;
    double result;
    memset(&result, 0x5A, sizeof result);
    // All six flags of both units, the denormal flag too: FE_ALL_EXCEPT
    // leaves it out, and it would stay raised from an earlier call, so that
    // an answer would depend on the calls made before it.
    uint32_t sse_control;
    __asm__ __volatile__("stmxcsr %0" : "=m"(sse_control));
    sse_control &= ~EXCEPTION_BITS;
    __asm__ __volatile__("fnclex\n\tldmxcsr %0" : : "m"(sse_control));
    Answer answer;
    answer.status = callback(&record, &result);
    uint16_t x87_status;
    uint32_t mxcsr;
    __asm__ __volatile__("fnstsw %0" : "=m"(x87_status));
    __asm__ __volatile__("stmxcsr %0" : "=m"(mxcsr));
    answer.x87_flags = static_cast<uint8_t>(x87_status & EXCEPTION_BITS);
    answer.sse_flags = static_cast<uint8_t>(mxcsr & EXCEPTION_BITS);
    memcpy(&answer.bits, &result, sizeof answer.bits);
    answer.marks[0] = record.args[0].flags;
    answer.marks[1] = record.args[1].flags;
    return answer;
}

ScopedControl::ScopedControl(const ControlSetting& setting)
    : setting_(hostkit::FpSetting{static_cast<int>(setting.precision_bits), fp_env::rounding_of(setting.rounding)})
{
}

}  // namespace comparison
