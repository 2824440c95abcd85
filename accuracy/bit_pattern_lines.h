// The programs of the comparison across targets pass values as text that
// every target reads alike: a double a line as its bit pattern in
// hexadecimal, or a pair of them.  This reads such lines, and the
// precision the programs are told to run at.
#pragma once

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "numerics/x87_control_word.h"
#include "support/bits.h"

namespace bit_pattern_lines {

// Reads the next line of standard input, `count` (1 or 2) bit patterns,
// into `values`.  False at the end of the input; a line of anything else
// is reported under `program`'s name and ends the program with status 1,
// since every later line would be out of step with its answer.
inline bool read(const char* program, int count, double* values)
{
    char line[128];
    if (!fgets(line, sizeof line, stdin))
        return false;
    uint64_t u[2];
    const int read = count == 1 ? sscanf(line, "%" SCNx64, &u[0]) : sscanf(line, "%" SCNx64 " %" SCNx64, &u[0], &u[1]);
    if (read != count) {
        fprintf(stderr, "%s: not %s: %s", program, count == 1 ? "a bit pattern" : "a pair of bit patterns", line);
        exit(1);
    }
    for (int i = 0; i < count; ++i)
        values[i] = from_bits(u[i]);
    return true;
}

// The x87 precision-control bits for "64" or "53", the two precisions the
// comparison runs the module at; 0 for any other text.
inline uint16_t precision_control(const char* text)
{
    if (strcmp(text, "64") == 0)
        return X87_PRECISION_64;
    if (strcmp(text, "53") == 0)
        return X87_PRECISION_53;
    return 0;
}

}  // namespace bit_pattern_lines
