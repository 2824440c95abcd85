// dll_log_values: reads one double a line as its bit pattern and writes the
// bit pattern of dll_log of it (bench/dll_log.S), for the check against the
// DLL's own log (bench/check_dll_log_module.py), which target_values log
// gives under Wine.
#include <inttypes.h>
#include <stdio.h>

#include "accuracy/bit_pattern_lines.h"
#include "bench/x87_latency.h"
#include "support/bits.h"

int main()
{
    double x;
    while (bit_pattern_lines::read("dll_log_values", 1, &x))
        printf("%016" PRIx64 "\n", bits(dll_log(x)));
    return ferror(stdout) ? 1 : 0;
}
