/* The host's missing value: a quiet NaN with a payload of its own, told
 * apart from the default NaN an invalid operation makes (0xFFF8000000000000
 * on x86).  The host passes it and reads it back (host/mcn_abi.h includes
 * this), and the numerics return it for a logarithm that has none, so
 * that arithmetic passes it on without raising invalid.  Plain C and
 * nothing else, like the binary face that takes it in. */
#ifndef TOVANMOD_MISSING_VALUE_H
#define TOVANMOD_MISSING_VALUE_H

#include <stdint.h>

#define MCN_MISSING_VALUE_BITS UINT64_C(0xFFFFD10000000000)

#endif
