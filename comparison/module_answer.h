// The floating-point control settings a host may call under, for calls
// recorded with hostkit::record_call.  Shared by compare_modules (two
// module files side by side), the table of expected results (one module
// file against what it gave before) and the tests of traps.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "hostkit/fp_setting.h"

namespace comparison {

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
