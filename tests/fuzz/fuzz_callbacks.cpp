// Fuzz target: LOGBETA and BETA through their callbacks, as a host with
// arbitrary data would call them.
//
// Input bytes, little-endian, missing bytes read as zero:
//    0  a, 8 bytes: any bit pattern, NaNs and subnormals included
//    8  b, 8 bytes
//   16  invalid_result, 8 bytes
//   24  the call record's 20 header bytes
//   44  per argument slot: host_0, flags, host_2 (2 bytes)
//   52  the caller's setting: bits 0-1 rounding direction, bit 2 53-bit
//       x87 precision
//
// For every input, each callback is called with (a, b) and with (b, a),
// and every call must hold to:
//   - the status is 0 or MCN_RC_INVALID;
//   - a refused call stores invalid_result bit for bit, sets the invalid
//     bit in the flags of the first argument that is NaN or <= 0 and
//     nothing else, or, for BETA only, no bit at all;
//   - an accepted call has both arguments > 0 and leaves the record as it
//     was, header, flags and pointers;
//   - the x87 control word and the control bits of MXCSR are as before;
// and across the calls:
//   - LOGBETA(a, b) and LOGBETA(b, a) are the same bits when accepted,
//     and so are BETA(a, b) and BETA(b, a);
//   - BETA is refused, with both arguments accepted, exactly when
//     LOGBETA's value is at or above BETA_LOG_LIMIT, and an accepted BETA
//     is never +inf or negative.
// A broken promise aborts with what was seen, which libFuzzer reports as
// a crash and keeps the input.
#include <fenv.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "hostkit/host_context.h"
#include "hostkit/loaded_module.h"
#include "numerics/numerics.h"
#include "support/fp_env.h"

namespace {

hostkit::HostContext* context;
hostkit::LoadedModule* module;
mcn_callback logbeta;
mcn_callback beta;

constexpr size_t kInputSize = 53;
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
bool acceptable(uint64_t x)
{
    const bool negative = (x >> 63) != 0;
    const bool nan = (x & 0x7FF0000000000000u) == 0x7FF0000000000000u && (x & 0x000FFFFFFFFFFFFFu) != 0;
    const bool zero = (x & 0x7FFFFFFFFFFFFFFFu) == 0;
    return !negative && !nan && !zero;
}

struct Outcome {
    int32_t status;
    uint64_t result;
};

// One call through `callback` on a record made from the input; checks
// everything that holds for a single call.
Outcome call(mcn_callback callback, const char* name, uint64_t a_bits, uint64_t b_bits, uint64_t invalid_bits,
             const uint8_t* header, const uint8_t* slots)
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

    const int bad = !acceptable(a_bits) ? 0 : !acceptable(b_bits) ? 1 : -1;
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
    const uint8_t setting = in[52];

    double invalid_result;
    memcpy(&invalid_result, &invalid, sizeof invalid_result);
    context->set_invalid_result(invalid_result);

    fp_env::Scoped scope(kRoundings[setting & 3], (setting & 4) ? X87_PRECISION_53 : X87_PRECISION_64);
    const Outcome l_ab = call(logbeta, "LOGBETA", a, b, invalid, header, slots);
    const Outcome l_ba = call(logbeta, "LOGBETA", b, a, invalid, header, slots);
    const Outcome b_ab = call(beta, "BETA", a, b, invalid, header, slots);
    const Outcome b_ba = call(beta, "BETA", b, a, invalid, header, slots);

    if (acceptable(a) && acceptable(b)) {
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
    return 0;
}
