/* dll_log: the logarithm that the Windows DLL carries (mingw-w64's log,
 * linked in statically), instruction for instruction, for x86-64.  The
 * DLL's log classifies its argument with fxam, handles zero, NaN,
 * negatives and infinity apart, stores the double as an 80-bit value and
 * calls an inner routine that loads it again and takes
 *     ln 2 * log2(1 + (x - 1))  by fyl2xp1  where |x - 1| <= 0.29,
 *     ln 2 * log2(x)            by fyl2x    elsewhere,
 * then rounds the result to double by a store and a reload.  The sequence
 * below is that one; only the calling convention is x86-64's: the
 * argument comes in xmm0 and goes to the x87 unit through memory, and the
 * rounded result goes back through memory into xmm0 (the 32-bit DLL
 * returns it in st(0) after the reload, and its caller stores it again).
 *
 * The paths that safe_log never takes (zero, negative) return the DLL's
 * values, -inf and NaN, without the errno and matherr calls the DLL makes.
 *
 * Assembled for the benchmarks' module with DLL_LOG_IS_LOG, it is also
 * that module's log, hidden: the numerics' calls of log bind to it when
 * the module is linked, before the C library is looked at.  (The linker's
 * --wrap=log would do the same, but GNU ld 2.40 crashes on it in the -O0
 * build.)  The benchmarks program calls dll_log by its own name, for its
 * latency, and keeps glibc's log for the rest. */

        .text

        .globl  dll_log
        .hidden dll_log
        .type   dll_log, @function
#if defined(DLL_LOG_IS_LOG)
        .globl  log
        .hidden log
        .type   log, @function
#endif
        .p2align 4
dll_log:
#if defined(DLL_LOG_IS_LOG)
log:
#endif
        subq    $24, %rsp
        movsd   %xmm0, (%rsp)
        fldl    (%rsp)
        fxam
        fstsw   %ax                     /* with a wait, as the DLL has it */
        andw    $0x4500, %ax
        cmpw    $0x4000, %ax            /* zero */
        je      .Lzero
        movl    %eax, %edx
        cmpw    $0x100, %ax             /* NaN: returned as it came */
        je      .Lreturn
        fxam
        fstsw   %ax
        testb   $0x2, %ah               /* negative */
        jne     .Lnegative
        cmpw    $0x500, %dx             /* +infinity */
        je      .Linfinity
        fstpt   (%rsp)
        call    log_of_extended
        fstpl   8(%rsp)                 /* rounded to double */
        movsd   8(%rsp), %xmm0
        addq    $24, %rsp
        ret
.Lreturn:
        fstpl   8(%rsp)
        movsd   8(%rsp), %xmm0
        addq    $24, %rsp
        ret
.Linfinity:
        fstp    %st(0)
        movsd   .Lplus_infinity(%rip), %xmm0
        addq    $24, %rsp
        ret
.Lzero:
        fstp    %st(0)
        movsd   .Lminus_infinity(%rip), %xmm0
        addq    $24, %rsp
        ret
.Lnegative:
        fstp    %st(0)
        movsd   .Lnan(%rip), %xmm0
        addq    $24, %rsp
        ret
        .size   dll_log, .-dll_log
#if defined(DLL_LOG_IS_LOG)
        .size   log, .-log
#endif

/* The inner routine: the 80-bit argument on the stack above the return
 * address, ln x in st(0). */
        .type   log_of_extended, @function
        .p2align 4
log_of_extended:
        fldln2
        fldt    8(%rsp)
        fld     %st(0)
        fsubl   .Lone(%rip)             /* x - 1 */
        fld     %st(0)
        fabs
        fcompl  .Lfyl2xp1_limit(%rip)   /* |x - 1| against 0.29 */
        fnstsw  %ax
        andb    $0x45, %ah
        je      1f                      /* greater: fyl2x on x */
        fstp    %st(1)
        fyl2xp1
        ret
1:      fstp    %st(0)
        fyl2x
        ret
        .size   log_of_extended, .-log_of_extended

        .section .rodata
        .p2align 3
.Lone:
        .quad   0x3FF0000000000000      /* 1 */
.Lfyl2xp1_limit:
        .quad   0x3FD28F5C28F5C28F      /* 0.29 */
.Lplus_infinity:
        .quad   0x7FF0000000000000
.Lminus_infinity:
        .quad   0xFFF0000000000000
.Lnan:
        .quad   0x7FF8000000000000

        .section .note.GNU-stack, "", @progbits
