/* A host routine for the service stub test on 32-bit x86.  It records what
 * it finds at entry: EAX, ECX, its two stack arguments and the return
 * address, then returns 0x600D like an ordinary cdecl routine.  Written in
 * assembly because a compiled function may use EAX and ECX before any
 * statement of its own runs. */
#if defined(__i386__)
#if defined(_WIN32)
#define SYM(name) _##name
#else
#define SYM(name) name
#endif
        .text
        .globl SYM(register_probe)
SYM(register_probe):
#if defined(_WIN32)
        movl    %eax, SYM(probe_eax)
        movl    %ecx, SYM(probe_ecx)
        movl    (%esp), %eax
        movl    %eax, SYM(probe_return_address)
        movl    4(%esp), %eax
        movl    %eax, SYM(probe_arg0)
        movl    8(%esp), %eax
        movl    %eax, SYM(probe_arg1)
        movl    %esp, SYM(probe_esp)
#else
        /* Position-independent: reach the globals through their GOT slots. */
        pushl   %ebx
        call    1f
1:      popl    %ebx
        addl    $_GLOBAL_OFFSET_TABLE_+(.-1b), %ebx
        movl    SYM(probe_eax)@GOT(%ebx), %edx
        movl    %eax, (%edx)
        movl    SYM(probe_ecx)@GOT(%ebx), %edx
        movl    %ecx, (%edx)
        movl    4(%esp), %eax
        movl    SYM(probe_return_address)@GOT(%ebx), %edx
        movl    %eax, (%edx)
        movl    8(%esp), %eax
        movl    SYM(probe_arg0)@GOT(%ebx), %edx
        movl    %eax, (%edx)
        movl    12(%esp), %eax
        movl    SYM(probe_arg1)@GOT(%ebx), %edx
        movl    %eax, (%edx)
        leal    4(%esp), %eax
        movl    SYM(probe_esp)@GOT(%ebx), %edx
        movl    %eax, (%edx)
        popl    %ebx
#endif
        movl    $0x600D, %eax
        ret
#endif

#if defined(__linux__) && defined(__ELF__)
        .section .note.GNU-stack, "", @progbits
#endif
