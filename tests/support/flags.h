// Sticky floating-point status flags around one call.
#pragma once

#include <fenv.h>

#include <string>

constexpr int kAllFlags = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW | FE_INEXACT;

inline std::string flag_names(int flags)
{
    std::string s;
    if (flags & FE_INVALID) s += "invalid ";
    if (flags & FE_DIVBYZERO) s += "divbyzero ";
    if (flags & FE_OVERFLOW) s += "overflow ";
    if (flags & FE_UNDERFLOW) s += "underflow ";
    if (flags & FE_INEXACT) s += "inexact ";
    return s.empty() ? "none" : s;
}

// Runs f with all flags cleared and returns the flags it raised.
template <class F>
int flags_raised_by(F&& f)
{
    feclearexcept(FE_ALL_EXCEPT);
    f();
    const int raised = fetestexcept(kAllFlags);
    feclearexcept(FE_ALL_EXCEPT);
    return raised;
}
