// One call of a module's callback and everything it can be told apart
// by: the result's bits, the status, the flags bytes it left on the two
// argument slots and the exception flags it raised, the x87 unit's and
// SSE's apart.  The one answer type of every host of ours: the commands
// call through LoadedModule::call, and verify, the tables of expected
// results and compare_modules record calls with record_call.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "host/mcn_abi.h"

namespace hostkit {

// Argument slots in one call record.
constexpr size_t kCallArgSlots = sizeof(mcn_call::args) / sizeof(mcn_call::args[0]);

// Sixteen bytes, allocating nothing, for calls by the million.
struct CallAnswer {
    double result = 0.0;        // what the callback left in the result slot
    int32_t status = 0;         // 0, or why the module refused the call
    uint8_t marks[kCallArgSlots] = {};  // the flags bytes of args[0] and args[1]
    uint8_t x87_flags = 0;      // exception bits of the x87 status word (IE DE ZE OE UE PE), recorded calls only
    uint8_t sse_flags = 0;      // the same six bits of MXCSR, recorded calls only

    uint64_t bits() const;
    // Whether the module flagged argument `index` (0-based) invalid.
    bool marked(size_t index) const { return (marks[index] & MCN_ARG_INVALID) != 0; }
    // 1-based number of the first marked argument, 0 when none is marked.
    size_t first_marked() const;
};

// Bit for bit: the result's bits (a NaN equals its own bits), the status,
// both marks bytes and both units' flags.
bool operator==(const CallAnswer& a, const CallAnswer& b);
inline bool operator!=(const CallAnswer& a, const CallAnswer& b) { return !(a == b); }

// The call as a host makes it: a record whose argument slots point at
// copies of `args` (at most two), the callback, and the result slot it
// writes.  The thread's exception flags are left as the call leaves them.
CallAnswer host_call(mcn_callback callback, const double* args, size_t count);

// The call on (a, b) with every exception flag of both units cleared
// first (the denormal flag too: FE_ALL_EXCEPT leaves it out, and it would
// stay raised from an earlier call, so that an answer would depend on the
// calls made before it), and the flags it raised read after it.  The
// result slot is filled with a pattern first, so a result left unwritten
// shows.  Under the thread's control setting.
CallAnswer record_call(mcn_callback callback, double a, double b);

}  // namespace hostkit
