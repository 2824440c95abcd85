/*
 * Calls a module's callback and captures its answer. host_call calls as an ordinary host does.
 * record_call clears both floating-point units' exception flags before the call and reads them
 * after it. Both read the marks bytes the callback left in the record's argument slots once it
 * returns.
 */
#include "hostkit/call_answer.h"

#include <string.h>

#include "hostkit/fp_flags.h"

namespace hostkit {

namespace {

constexpr uint32_t kExceptionBits = kExceptionFlags;

static_assert(sizeof(CallAnswer) == 16, "an answer is kept for every call of a batch");

void clear_exception_flags()
{
    uint32_t sse_control;
    __asm__ __volatile__("stmxcsr %0" : "=m"(sse_control));
    // Only the six flag bits are cleared; the rounding, precision and mask bits written back stay
    // as they were.
    sse_control &= ~kExceptionBits;
    // fnclex clears the x87 flags. ldmxcsr then loads the MXCSR with its flags cleared.
    __asm__ __volatile__("fnclex\n\tldmxcsr %0" : : "m"(sse_control));
}

void read_exception_flags(CallAnswer& answer)
{
    uint16_t x87_status;
    uint32_t sse_status;
    __asm__ __volatile__("fnstsw %0" : "=m"(x87_status));
    __asm__ __volatile__("stmxcsr %0" : "=m"(sse_status));
    // Both the x87 status word and MXCSR hold IE to PE in bits 0 to 5, so one mask serves both.
    answer.x87_flags = static_cast<uint8_t>(x87_status & kExceptionBits);
    answer.sse_flags = static_cast<uint8_t>(sse_status & kExceptionBits);
}

void read_marks(const mcn_call& record, CallAnswer& answer)
{
    for (size_t i = 0; i < kCallArgSlots; ++i)
        answer.marks[i] = record.args[i].flags;
}

}  // namespace

uint64_t CallAnswer::bits() const
{
    uint64_t bits;
    memcpy(&bits, &result, sizeof bits);
    return bits;
}

size_t CallAnswer::first_marked() const
{
    for (size_t i = 0; i < kCallArgSlots; ++i)
        if (marked(i))
            return i + 1;
    return 0;
}

bool operator==(const CallAnswer& a, const CallAnswer& b)
{
    return a.bits() == b.bits() && a.status == b.status && a.marks[0] == b.marks[0] && a.marks[1] == b.marks[1] &&
           a.x87_flags == b.x87_flags && a.sse_flags == b.sse_flags;
}

CallAnswer host_call(mcn_callback callback, const double* args, size_t count)
{
    double values[kCallArgSlots] = {};
    mcn_call record{};
    // Arguments beyond the slots are dropped. Slots not given keep the zeroed record's null
    // pointer.
    for (size_t i = 0; i < count && i < kCallArgSlots; ++i) {
        values[i] = args[i];
        record.args[i].value = &values[i];
    }
    CallAnswer answer;
    answer.status = callback(&record, &answer.result);
    read_marks(record, answer);
    return answer;
}

CallAnswer record_call(mcn_callback callback, double a, double b)
{
    mcn_call record{};
    record.args[0].value = &a;
    record.args[1].value = &b;
    CallAnswer answer;
    // With 0x5A in every byte, a result the callback never wrote shows as that pattern rather than
    // as 0.
    memset(&answer.result, 0x5A, sizeof answer.result);
    clear_exception_flags();
    answer.status = callback(&record, &answer.result);
    read_exception_flags(answer);
    read_marks(record, answer);
    return answer;
}

}  // namespace hostkit
