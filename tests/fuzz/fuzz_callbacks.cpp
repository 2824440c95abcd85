// Fuzz target: LOGBETA and BETA through their callbacks, as a host with
// arbitrary data would call them.
//
// Input bytes, little-endian, missing bytes read as zero:
//    0  a, 8 bytes: any bit pattern, NaNs and subnormals included
//    8  b, 8 bytes
//   16  invalid_result, 8 bytes
//   24  the call record's 20 header bytes
//   44  per argument slot: host_0, flags, host_2 (2 bytes)
//   52  the caller's setting: bits 0-1 rounding direction, bits 2-3 the
//       x87 precision-control field (24 bits, the reserved encoding, 53,
//       64), bit 4 MXCSR's denormals-are-zero, bit 5 its flush-to-zero,
//       bit 6 a second thread, bit 7 exceptions unmasked
//   53  the exceptions unmasked with bit 7: bit 0 invalid, bit 1 division
//       by zero, bit 2 overflow (none of them: all three)
//   54  the second thread's setting, bits 0-5 as in byte 52
//
// For every input, each callback is called with (a, b) and with (b, a),
// and every call must hold to:
//   - the status is 0 or MCN_RC_INVALID;
//   - a refused call stores invalid_result bit for bit, sets the invalid
//     bit in the flags of the first argument that is NaN or <= 0 (or,
//     under DAZ, a positive subnormal, which the SSE check reads as zero)
//     and nothing else, or, for BETA only, no bit at all;
//   - an accepted call has both arguments > 0 and leaves the record as it
//     was, header, flags and pointers;
//   - the x87 control word and the control bits of MXCSR are as before;
//   - with exceptions unmasked, the call traps exactly where the module's
//     contract says (tests/traps/contract.h: invalid at a NaN argument,
//     overflow where LOGBETA's value lies below -DBL_MAX), with that
//     signal code, and otherwise answers as with everything masked; the
//     trap is caught by a SIGFPE handler that jumps back;
// and across the calls:
//   - LOGBETA(a, b) and LOGBETA(b, a) are the same bits when accepted,
//     and so are BETA(a, b) and BETA(b, a);
//   - BETA is refused, with both arguments accepted, exactly when
//     LOGBETA's value is at or above BETA_LOG_LIMIT, and an accepted BETA
//     is never +inf or negative;
//   - with bit 6, two threads call at once, one under this setting and one
//     under byte 54's, each several times, and each gets bit for bit what
//     this thread got alone under the same setting.
// A broken promise aborts with what was seen, which libFuzzer reports as
// a crash and keeps the input.
#include <fenv.h>
#include <setjmp.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <thread>

#include "hostkit/fp_flags.h"
#include "hostkit/host_context.h"
#include "hostkit/loaded_module.h"
#include "numerics/numerics.h"
#include "support/fp_env.h"
#include "traps/contract.h"

namespace {

hostkit::HostContext* context;
hostkit::LoadedModule* module;
mcn_callback logbeta;
mcn_callback beta;

constexpr size_t kInputSize = 55;
constexpr uint32_t kMxcsrDaz = hostkit::kMxcsrDenormalsAreZero, kMxcsrFtz = hostkit::kMxcsrFlushToZero;
const int kRoundings[4] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};

uint64_t bits(double x)
{
    uint64_t u;
    memcpy(&u, &x, sizeof u);
    return u;
}

[[noreturn]] void broken(const char* what, uint64_t a, uint64_t b, const char* function)
{
    fprintf(stderr, "broken: %s, in %s(0x%016llX, 0x%016llX)\n", what, function, static_cast<unsigned long long>(a),
            static_cast<unsigned long long>(b));
    abort();
}

// The module's own test: an ordered comparison, so NaN fails it.  The
// harness reads the bits instead, so that the verdict does not rest on
// the compiler doing the comparison as the module does.
// Under DAZ the comparison reads a subnormal as zero.
bool acceptable(uint64_t x, bool daz)
{
    const bool negative = (x >> 63) != 0;
    const bool nan = (x & 0x7FF0000000000000u) == 0x7FF0000000000000u && (x & 0x000FFFFFFFFFFFFFu) != 0;
    const bool zero = (x & 0x7FFFFFFFFFFFFFFFu) == 0;
    const bool subnormal = (x & 0x7FF0000000000000u) == 0;
    return !negative && !nan && !zero && !(daz && subnormal);
}

// A caller's setting, as bytes 52 and 54 give it.
struct Setting {
    int rounding;
    uint16_t precision_field;  // x87 control word bits 8-9
    uint32_t mxcsr_modes;      // DAZ, FTZ
};

Setting setting_of(uint8_t byte)
{
    return {kRoundings[byte & 3], static_cast<uint16_t>(((byte >> 2) & 3) << X87_PRECISION_SHIFT),
            ((byte & 0x10) ? kMxcsrDaz : 0u) | ((byte & 0x20) ? kMxcsrFtz : 0u)};
}

void write_mxcsr(uint32_t value)
{
    __asm__ __volatile__("ldmxcsr %0" : : "m"(value));
}

// Puts a setting in force in this thread for the life of the object.
class InForce {
public:
    explicit InForce(const Setting& s) : saved_mxcsr_(fp_env::mxcsr()), scope_(s.rounding, s.precision_field)
    {
        write_mxcsr((fp_env::mxcsr() & ~(kMxcsrDaz | kMxcsrFtz)) | s.mxcsr_modes);
    }
    ~InForce() { write_mxcsr(saved_mxcsr_); }
    InForce(const InForce&) = delete;
    InForce& operator=(const InForce&) = delete;

private:
    uint32_t saved_mxcsr_;
    fp_env::Scoped scope_;
};

struct Outcome {
    int32_t status;
    uint64_t result;
    bool operator==(const Outcome& o) const { return status == o.status && result == o.result; }
    bool operator!=(const Outcome& o) const { return !(*this == o); }
};

// A call with a plain record, for the threads.
Outcome plain_call(mcn_callback callback, uint64_t a_bits, uint64_t b_bits)
{
    double a, b;
    memcpy(&a, &a_bits, sizeof a);
    memcpy(&b, &b_bits, sizeof b);
    mcn_call record;
    memset(&record, 0, sizeof record);
    record.args[0].value = &a;
    record.args[1].value = &b;
    double result = 0;
    const int32_t status = callback(&record, &result);
    return {status, bits(result)};
}

// The four calls of one input.
struct Four {
    Outcome l_ab, l_ba, b_ab, b_ba;
    bool operator==(const Four& o) const
    {
        return l_ab == o.l_ab && l_ba == o.l_ba && b_ab == o.b_ab && b_ba == o.b_ba;
    }
};

Four four_calls(uint64_t a, uint64_t b)
{
    return {plain_call(logbeta, a, b), plain_call(logbeta, b, a), plain_call(beta, a, b), plain_call(beta, b, a)};
}

// Traps: the handler notes the signal code and jumps back to the call.
// The kernel hands a signal handler a fresh floating-point state, so after
// the jump the caller's control word and MXCSR are put back by hand.
sigjmp_buf trap_jump;
volatile int trap_code;

void on_sigfpe(int, siginfo_t* info, void*)
{
    trap_code = info->si_code;
    siglongjmp(trap_jump, 1);
}

// Calls `callback` on (a, b) with `unmasked` exceptions unmasked, in the
// current setting; returns the trap's signal code, 0 if none, and what the
// call answered when it did not trap.
int call_unmasked(mcn_callback callback, uint64_t a_bits, uint64_t b_bits, int unmasked, Outcome* answered)
{
    const uint16_t cw = fp_env::x87_control_word();
    const uint32_t csr = fp_env::mxcsr() & ~0x3Fu;
    struct sigaction mine = {}, previous;
    mine.sa_sigaction = on_sigfpe;
    mine.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigaction(SIGFPE, &mine, &previous);
    trap_code = 0;
    if (sigsetjmp(trap_jump, 1) == 0) {
        feclearexcept(FE_ALL_EXCEPT);
        feenableexcept(unmasked);
        *answered = plain_call(callback, a_bits, b_bits);
        fedisableexcept(FE_ALL_EXCEPT);
    }
    sigaction(SIGFPE, &previous, nullptr);
    __asm__ __volatile__("fnclex");
    fp_env::set_x87_control_word(cw);
    write_mxcsr(csr);
    return trap_code;
}

// One call through `callback` on a record made from the input; checks
// everything that holds for a single call.
Outcome call(mcn_callback callback, const char* name, uint64_t a_bits, uint64_t b_bits, uint64_t invalid_bits,
             const uint8_t* header, const uint8_t* slots, bool daz)
{
    double a, b;
    memcpy(&a, &a_bits, sizeof a);
    memcpy(&b, &b_bits, sizeof b);
    mcn_call record;
    memset(&record, 0, sizeof record);
    memcpy(record.host_header, header, sizeof record.host_header);
    for (int i = 0; i < 2; ++i) {
        record.args[i].host_0 = slots[4 * i];
        record.args[i].flags = slots[4 * i + 1];
        record.args[i].host_2 = static_cast<uint16_t>(slots[4 * i + 2] | slots[4 * i + 3] << 8);
    }
    record.args[0].value = &a;
    record.args[1].value = &b;
    const mcn_call before = record;
    double result;
    const uint64_t untouched = ~invalid_bits;
    memcpy(&result, &untouched, sizeof result);

    const uint16_t cw = fp_env::x87_control_word();
    const uint32_t csr = fp_env::mxcsr() & ~0x3Fu;
    const int32_t status = callback(&record, &result);
    if (fp_env::x87_control_word() != cw)
        broken("the x87 control word changed", a_bits, b_bits, name);
    if ((fp_env::mxcsr() & ~0x3Fu) != csr)
        broken("the control bits of MXCSR changed", a_bits, b_bits, name);

    if (memcmp(record.host_header, before.host_header, sizeof record.host_header) != 0)
        broken("the header changed", a_bits, b_bits, name);
    for (int i = 0; i < 2; ++i)
        if (record.args[i].host_0 != before.args[i].host_0 || record.args[i].host_2 != before.args[i].host_2 ||
            record.args[i].value != before.args[i].value)
            broken("a host byte or pointer of an argument slot changed", a_bits, b_bits, name);

    const int bad = !acceptable(a_bits, daz) ? 0 : !acceptable(b_bits, daz) ? 1 : -1;
    const uint64_t result_bits = bits(result);
    if (status == 0) {
        if (bad >= 0)
            broken("an argument that is NaN or <= 0 was accepted", a_bits, b_bits, name);
        if (record.args[0].flags != before.args[0].flags || record.args[1].flags != before.args[1].flags)
            broken("an accepted call changed a flags byte", a_bits, b_bits, name);
    } else if (status == MCN_RC_INVALID) {
        if (result_bits != invalid_bits)
            broken("a refused call did not store invalid_result bit for bit", a_bits, b_bits, name);
        for (int i = 0; i < 2; ++i) {
            const uint8_t expected = i == bad ? static_cast<uint8_t>(before.args[i].flags | MCN_ARG_INVALID)
                                              : before.args[i].flags;
            if (record.args[i].flags != expected)
                broken("a refusal set the wrong flag bits", a_bits, b_bits, name);
        }
        if (bad < 0 && callback != beta)
            broken("LOGBETA refused two acceptable arguments", a_bits, b_bits, name);
    } else {
        broken("a status that is neither 0 nor MCN_RC_INVALID", a_bits, b_bits, name);
    }
    return {status, result_bits};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* path = getenv("TOVAN_FUZZ_MODULE");
    context = new hostkit::HostContext;
    module = new hostkit::LoadedModule(path != nullptr ? path : TOVAN_FUZZ_MODULE_PATH, *context);
    logbeta = module->find("LOGBETA")->callback;
    beta = module->find("BETA")->callback;
    fprintf(stderr, "fuzz_callbacks: module %s\n", module->path().c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t in[kInputSize] = {};
    memcpy(in, data, size < kInputSize ? size : kInputSize);
    uint64_t a, b, invalid;
    memcpy(&a, in, 8);
    memcpy(&b, in + 8, 8);
    memcpy(&invalid, in + 16, 8);
    const uint8_t* header = in + 24;
    const uint8_t* slots = in + 44;
    const uint8_t setting_byte = in[52];
    const Setting setting = setting_of(setting_byte);
    const bool daz = setting.mxcsr_modes & kMxcsrDaz;

    double invalid_result;
    memcpy(&invalid_result, &invalid, sizeof invalid_result);
    context->set_invalid_result(invalid_result);

    Four alone;
    {
        InForce in_force(setting);
        const Outcome l_ab = call(logbeta, "LOGBETA", a, b, invalid, header, slots, daz);
        const Outcome l_ba = call(logbeta, "LOGBETA", b, a, invalid, header, slots, daz);
        const Outcome b_ab = call(beta, "BETA", a, b, invalid, header, slots, daz);
        const Outcome b_ba = call(beta, "BETA", b, a, invalid, header, slots, daz);
        alone = four_calls(a, b);

        if (acceptable(a, daz) && acceptable(b, daz)) {
            if (l_ab.result != l_ba.result)
                broken("LOGBETA(a, b) and LOGBETA(b, a) differ", a, b, "LOGBETA");
            if (b_ab.status != b_ba.status || b_ab.result != b_ba.result)
                broken("BETA(a, b) and BETA(b, a) differ", a, b, "BETA");
            double l;
            memcpy(&l, &l_ab.result, sizeof l);
            const bool beyond = l >= BETA_LOG_LIMIT;
            if ((b_ab.status == MCN_RC_INVALID) != beyond)
                broken(beyond ? "BETA accepted a LOGBETA value at or above BETA_LOG_LIMIT"
                              : "BETA refused a LOGBETA value below BETA_LOG_LIMIT",
                       a, b, "BETA");
            if (b_ab.status == 0) {
                double value;
                memcpy(&value, &b_ab.result, sizeof value);
                if (value == __builtin_inf() || value < 0)
                    broken("an accepted BETA is +inf or negative", a, b, "BETA");
            }
        }

        if (setting_byte & 0x80) {
            const uint8_t chosen = in[53] & 7;
            const int unmasked = ((chosen & 1) ? FE_INVALID : 0) | ((chosen & 2) ? FE_DIVBYZERO : 0) |
                                 ((chosen & 4) ? FE_OVERFLOW : 0);
            const int exceptions = unmasked != 0 ? unmasked : FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;
            const struct {
                mcn_callback callback;
                const char* name;
                uint64_t x, y;
                Outcome masked;
            } calls[] = {{logbeta, "LOGBETA", a, b, l_ab}, {logbeta, "LOGBETA", b, a, l_ba},
                         {beta, "BETA", a, b, b_ab},       {beta, "BETA", b, a, b_ba}};
            for (const auto& c : calls) {
                double x, y, masked_value;
                memcpy(&x, &c.x, sizeof x);
                memcpy(&y, &c.y, sizeof y);
                memcpy(&masked_value, &c.masked.result, sizeof masked_value);
                // The call above stored invalid_result on a refusal, which
                // says nothing of ln B: only an accepted value counts.
                if (c.masked.status != 0)
                    masked_value = 0;
                const int expected = traps::expected_trap(c.callback == beta, x, y, masked_value, exceptions, daz);
                Outcome answered{};
                const int code = call_unmasked(c.callback, c.x, c.y, exceptions, &answered);
                if (code != expected) {
                    fprintf(stderr, "signal code %d, the contract says %d, with exceptions 0x%X unmasked\n", code,
                            expected, exceptions);
                    broken("a call trapped otherwise than the contract says", c.x, c.y, c.name);
                }
                if (code == 0 && answered != plain_call(c.callback, c.x, c.y))
                    broken("with exceptions unmasked the answer differs", c.x, c.y, c.name);
            }
        }
    }

    if (setting_byte & 0x40) {
        // Two threads, each in its own setting, against what this thread
        // gets alone in each.
        const Setting other = setting_of(in[54]);
        Four other_alone;
        {
            InForce in_force(other);
            other_alone = four_calls(a, b);
        }
        bool same[2] = {true, true};
        auto work = [&](int which) {
            const Setting& s = which == 0 ? setting : other;
            const Four& expected = which == 0 ? alone : other_alone;
            InForce in_force(s);
            for (int round = 0; round < 16; ++round)
                if (!(four_calls(a, b) == expected))
                    same[which] = false;
        };
        std::thread first(work, 0), second(work, 1);
        first.join();
        second.join();
        if (!same[0] || !same[1])
            broken(same[0] ? "the second of two threads got other bits than alone"
                           : "the first of two threads got other bits than alone",
                   a, b, "LOGBETA or BETA");
    }
    return 0;
}
