// One call of a module's callback with everything it can be told apart by:
// the result's bits, the status, the marks it left on the two argument
// slots and the floating-point flags it raised, the x87 unit's and SSE's
// apart.  And the floating-point control settings a host may call under.
// Shared by compare_modules (two module files side by side) and the table
// of expected results (one module file against what it gave before).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "host/mcn_abi.h"
#include "hostkit/fp_setting.h"

namespace comparison {

struct Answer {
    int32_t status;
    uint64_t bits;
    uint8_t marks[2];   // the flags bytes of args[0] and args[1]
    uint8_t x87_flags;  // the exception bits of the x87 status word (IE DE ZE OE UE PE)
    uint8_t sse_flags;  // the same six bits of MXCSR

    bool operator==(const Answer& o) const
    {
        return status == o.status && bits == o.bits && marks[0] == o.marks[0] && marks[1] == o.marks[1] &&
               x87_flags == o.x87_flags && sse_flags == o.sse_flags;
    }
    bool operator!=(const Answer& o) const { return !(*this == o); }
};

// Calls `callback` on (a, b) as a host does, with every flag cleared first.
Answer answer_of(mcn_callback callback, double a, double b);

// A rounding direction (both units) and an x87 precision.
struct ControlSetting {
    int rounding;             // FE_TONEAREST, ...
    unsigned precision_bits;  // 64, 53 or 24
    const char* name;         // "nearest/64"
};

// The four rounding directions under each x87 precision: 64 and 53 bits
// first (what a host runs under), then 24.
extern const ControlSetting CONTROL_SETTINGS[12];
constexpr size_t HOST_CONTROL_SETTINGS = 8;  // the first eight: 64 and 53 bits

// Puts `setting` in force for the life of the object, then what was there.
class ScopedControl {
public:
    explicit ScopedControl(const ControlSetting& setting);

private:
    hostkit::ScopedFpSetting setting_;
};

}  // namespace comparison
