/*
 * Lists the x87 rounding and precision settings that each comparison runs under, and wraps one of
 * them as a host kit setting that stays applied for the scope of a ScopedControl.
 */
#include "comparison/module_answer.h"

#include <fenv.h>

#include "support/fp_env.h"

namespace comparison {

// Four rounding directions at each of the three x87 precisions (4 × 3 = 12), with the default,
// nearest/64, first.
const ControlSetting CONTROL_SETTINGS[12] = {
    {FE_TONEAREST, 64, "nearest/64"}, {FE_DOWNWARD, 64, "down/64"}, {FE_UPWARD, 64, "up/64"},
    {FE_TOWARDZERO, 64, "zero/64"},   {FE_TONEAREST, 53, "nearest/53"}, {FE_DOWNWARD, 53, "down/53"},
    {FE_UPWARD, 53, "up/53"},         {FE_TOWARDZERO, 53, "zero/53"}, {FE_TONEAREST, 24, "nearest/24"},
    {FE_DOWNWARD, 24, "down/24"},     {FE_UPWARD, 24, "up/24"},       {FE_TOWARDZERO, 24, "zero/24"},
};

// Converts the fenv rounding macro with fp_env::rounding_of before it goes into
// hostkit::FpSetting.
ScopedControl::ScopedControl(const ControlSetting& setting)
    : setting_(hostkit::FpSetting{static_cast<int>(setting.precision_bits), fp_env::rounding_of(setting.rounding)})
{
}

}  // namespace comparison
