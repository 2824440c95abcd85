/* The service stubs on 32-bit x86, where the host expects them: the stub
 * jumps to the host routine instead of calling it, so the caller's
 * arguments and return address stay where they are and the routine
 * returns straight to the caller.  At entry the routine finds the group
 * number in EAX and the routine number in ECX.  EAX, ECX and EDX are the
 * caller-saved registers of cdecl, so nothing else is touched. */

#if defined(__i386__)

#if defined(_WIN32)
#define SYM(name) _##name
        .section BRIDGEST, "xr"
#else
#define SYM(name) name
        .section BRIDGEST, "ax", @progbits
#endif

/* HOST_SERVICE name, group, routine */
        .macro HOST_SERVICE name, group, routine
        .globl SYM(\name)
#if !defined(_WIN32)
        .hidden SYM(\name)
        .type SYM(\name), @function
#endif
        .p2align 4
SYM(\name):
#if defined(_WIN32)
        movl    SYM(module_host), %eax          /* host record */
#else
        call    1f                              /* position-independent: */
1:      popl    %edx                            /* edx = address of 1 */
        movl    SYM(module_host)-1b(%edx), %eax
#endif
        movl    4(%eax), %edx                   /* service_flags */
        movb    $1, \group(%edx)
        movl    (%eax), %edx                    /* service_table */
        movl    4*\group(%edx), %edx            /* the group's routines */
        movl    4*\routine(%edx), %edx          /* the routine */
        movl    $\group, %eax
        movl    $\routine, %ecx
        jmp     *%edx
#if !defined(_WIN32)
        .size SYM(\name), .-SYM(\name)
#endif
        .endm

        HOST_SERVICE host_raise_error, 30, 4

#endif

#if defined(__linux__) && defined(__ELF__)
        .section .note.GNU-stack, "", @progbits
#endif
