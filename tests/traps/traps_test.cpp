// Traps and sticky flags.
//
// A host may unmask floating-point exceptions.  The module promises where
// they then go off: a NaN argument traps at the callback's argument check
// (an ordered comparison with zero, which raises invalid-operation for any
// NaN), and an argument of safe_log outside its domain traps inside
// safe_log, whose overflow is made by real arithmetic for that purpose.
// With every exception masked nothing traps and the sticky flags record
// the same conditions.
//
// One table holds the cases.  Each is run twice:
//   masked:   in this process; the x87 status word and MXCSR are read
//             directly, so the test also says which unit raised what
//             (doubles live in SSE registers on every target, extended
//             values on the x87 unit).  On Windows the C runtime's
//             _statusfp and _statusfp2 must report the same.
//   unmasked: Linux only, in a child process, with the case's exceptions
//             unmasked.  A SIGFPE handler in the child notes the signal
//             code, where the faulting instruction is, and what it is,
//             and sends that to the parent through a pipe.
#include <fenv.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/case_names.h"

#include "hostkit/fp_flags.h"
#include "hostkit/host_context.h"
#include "hostkit/loaded_module.h"
#include "numerics/numerics.h"
#include "support/bits.h"
#include "support/fp_env.h"
#include "traps/instruction.h"

#if defined(_WIN32)
#include <float.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>
#endif

namespace {

// Exception bits as both units have them in their status registers.
constexpr unsigned kInvalid = hostkit::kInvalidFlag, kDenormal = hostkit::kDenormalFlag,
                   kZeroDivide = hostkit::kZeroDivideFlag, kOverflow = hostkit::kOverflowFlag,
                   kUnderflow = hostkit::kUnderflowFlag, kInexact = hostkit::kInexactFlag;
constexpr unsigned kExceptionBits = hostkit::kExceptionFlags;

std::string names(unsigned flags)
{
    std::string s;
    for (const auto& [bit, name] : {std::pair{kInvalid, "invalid"}, {kDenormal, "denormal"},
                                    {kZeroDivide, "zerodivide"}, {kOverflow, "overflow"},
                                    {kUnderflow, "underflow"}, {kInexact, "inexact"}})
        if (flags & bit)
            s += std::string(s.empty() ? "" : " ") + name;
    return s.empty() ? "none" : s;
}

uint16_t x87_status_word()
{
    uint16_t sw;
    __asm__ __volatile__("fnstsw %0" : "=m"(sw));
    return sw;
}

void clear_both_units()
{
    __asm__ __volatile__("fnclex");
    uint32_t csr = fp_env::mxcsr() & ~kExceptionBits;
    __asm__ __volatile__("ldmxcsr %0" : : "m"(csr));
}

const uint64_t kQuietNan = 0x7FF8000000000000u;
const uint64_t kSignallingNan = 0x7FF0000000000001u;

// The module, loaded once; the children inherit it.
struct Module {
    hostkit::HostContext context;
    std::unique_ptr<hostkit::LoadedModule> loaded;
    const hostkit::ModuleFunction* logbeta = nullptr;
    const hostkit::ModuleFunction* beta = nullptr;
};

Module& module()
{
    static Module* m = [] {
        auto* created = new Module;
        created->loaded = std::make_unique<hostkit::LoadedModule>(TOVANMOD_PATH, created->context);
        created->logbeta = created->loaded->find("LOGBETA");
        created->beta = created->loaded->find("BETA");
        return created;
    }();
    return *m;
}

// Where a trap is expected to go off.
enum class Site {
    none,
    argument_check,  // in the module, at a comparison, below the callback
    safe_log,        // inside safe_log, whoever called it
};

enum class Call { logbeta, beta, safe_log, log1p_small };

struct Case {
    const char* what;
    Call call;
    uint64_t a, b;  // b only for the callbacks
    int unmasked;   // FE_* exceptions unmasked in the trap run
    int signal_code;  // FPE_* expected in the trap run, 0 for no trap
    Site site;
    unsigned x87_flags, sse_flags;  // left behind with everything masked
};

constexpr uint64_t kTwo = 0x4000000000000000u, kMinusOne = 0xBFF0000000000000u, kMinusZero = 0x8000000000000000u,
                   kZero = 0, kMinusInf = 0xFFF0000000000000u;
// Every exception but inexact, which nearly every operation raises.
constexpr int kAllButInexact = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW;

#if defined(_WIN32)
constexpr int FPE_FLTINV = 7, FPE_FLTOVF = 4;  // for the table only
#endif

const Case kCases[] = {
    // A NaN argument: invalid-operation at the check of that argument.
    {"LOGBETA(NaN, 2)", Call::logbeta, kQuietNan, kTwo, FE_INVALID, FPE_FLTINV, Site::argument_check, 0, kInvalid},
    {"LOGBETA(2, NaN)", Call::logbeta, kTwo, kQuietNan, FE_INVALID, FPE_FLTINV, Site::argument_check, 0, kInvalid},
    {"BETA(NaN, 2)", Call::beta, kQuietNan, kTwo, FE_INVALID, FPE_FLTINV, Site::argument_check, 0, kInvalid},
    {"BETA(2, sNaN)", Call::beta, kTwo, kSignallingNan, FE_INVALID, FPE_FLTINV, Site::argument_check, 0, kInvalid},
    {"LOGBETA(missing_nan, 2)", Call::logbeta, MCN_MISSING_VALUE_BITS, kTwo, FE_INVALID, FPE_FLTINV, Site::argument_check, 0,
     kInvalid},
    // A refused number raises nothing, so nothing traps, whatever is unmasked.
    {"LOGBETA(-1, 2)", Call::logbeta, kMinusOne, kTwo, kAllButInexact, 0, Site::none, 0, 0},
    {"LOGBETA(2, -0)", Call::logbeta, kTwo, kMinusZero, kAllButInexact, 0, Site::none, 0, 0},
    {"BETA(-inf, NaN)", Call::beta, kMinusInf, kQuietNan, kAllButInexact, 0, Site::none, 0, 0},
    // safe_log outside its domain: overflow (and inexact) from its own
    // multiplication; a NaN also raises invalid at its comparison, first.
    {"safe_log(0)", Call::safe_log, kZero, 0, FE_OVERFLOW, FPE_FLTOVF, Site::safe_log, 0, kOverflow | kInexact},
    {"safe_log(-0)", Call::safe_log, kMinusZero, 0, FE_OVERFLOW, FPE_FLTOVF, Site::safe_log, 0, kOverflow | kInexact},
    {"safe_log(-1)", Call::safe_log, kMinusOne, 0, FE_OVERFLOW, FPE_FLTOVF, Site::safe_log, 0, kOverflow | kInexact},
    {"safe_log(-inf)", Call::safe_log, kMinusInf, 0, FE_OVERFLOW, FPE_FLTOVF, Site::safe_log, 0,
     kOverflow | kInexact},
    {"safe_log(NaN), overflow unmasked", Call::safe_log, kQuietNan, 0, FE_OVERFLOW, FPE_FLTOVF, Site::safe_log, 0,
     kInvalid | kOverflow | kInexact},
    {"safe_log(NaN), invalid unmasked", Call::safe_log, kQuietNan, 0, FE_INVALID, FPE_FLTINV, Site::safe_log, 0,
     kInvalid | kOverflow | kInexact},
    // log1p_small below -1 hands the non-positive 1 + x to safe_log.
    {"log1p_small(-1)", Call::log1p_small, kMinusOne, 0, FE_OVERFLOW, FPE_FLTOVF, Site::safe_log, 0,
     kOverflow | kInexact},
};

// What the call returned; the value matters less than that it ran.
struct Returned {
    int32_t status = 0;
    uint64_t result = 0;
};

Returned run(const Case& c)
{
    Returned r;
    switch (c.call) {
    case Call::logbeta:
    case Call::beta: {
        const Module& m = module();
        // Placed by their bits: a double returned by value on i386 passes
        // through the x87 unit, whose load would quiet a signalling NaN and
        // raise invalid-operation before the module sees it.
        std::vector<double> args(2);
        memcpy(&args[0], &c.a, sizeof c.a);
        memcpy(&args[1], &c.b, sizeof c.b);
        const auto outcome = m.loaded->call(*(c.call == Call::logbeta ? m.logbeta : m.beta), args);
        r.status = outcome.status;
        r.result = bits(outcome.result);
        break;
    }
    case Call::safe_log:
        r.result = bits(safe_log(from_bits(c.a)));
        break;
    case Call::log1p_small:
        r.result = bits(log1p_small(from_bits(c.a)));
        break;
    }
    return r;
}

#if defined(_WIN32)
// _statusfp2 reports the x87 and the SSE flags apart.  msvcrt.dll, which
// mingw-w64 links against, lacks it (Wine's does); the universal C runtime
// has it, and any runtime reads the same registers of the calling thread.
using statusfp2_fn = void(__cdecl*)(unsigned*, unsigned*);

statusfp2_fn find_statusfp2()
{
    for (const char* dll : {"msvcrt.dll", "ucrtbase.dll"})
        if (HMODULE runtime = LoadLibraryA(dll))
            if (FARPROC found = GetProcAddress(runtime, "_statusfp2"))
                return reinterpret_cast<statusfp2_fn>(reinterpret_cast<void*>(found));
    return nullptr;
}
#endif

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.what;
}

class Traps : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        const Module& m = module();
        ASSERT_NE(m.logbeta, nullptr);
        ASSERT_NE(m.beta, nullptr);
    }
};

TEST_P(Traps, MaskedNothingTrapsAndTheFlagsSayWhatHappened)
{
    const Case& c = GetParam();
    const uint16_t cw = fp_env::x87_control_word();
    ASSERT_EQ(cw & X87_EXCEPTION_MASKS, X87_EXCEPTION_MASKS) << "every x87 exception masked";
    ASSERT_EQ(fp_env::mxcsr() & hostkit::kMxcsrMasks, hostkit::kMxcsrMasks) << "every SSE exception masked";

    clear_both_units();
    const Returned r = run(c);
    const unsigned x87 = x87_status_word() & kExceptionBits;
    const unsigned sse = fp_env::mxcsr() & kExceptionBits;
#if defined(_WIN32)
    // The C runtime's view of the same registers, read before they change.
    const unsigned status = _statusfp();
    const statusfp2_fn statusfp2 = find_statusfp2();
    unsigned x87_status = 0, sse_status = 0;
    if (statusfp2 != nullptr)
        statusfp2(&x87_status, &sse_status);
#endif
    clear_both_units();

    EXPECT_EQ(names(c.x87_flags), names(x87)) << "x87 status word";
    EXPECT_EQ(names(c.sse_flags), names(sse)) << "MXCSR";
    // Every case is a refusal, or an argument outside safe_log's domain.
    if (c.call == Call::logbeta || c.call == Call::beta) {
        EXPECT_EQ(r.status, MCN_RC_INVALID);
    } else {
        EXPECT_EQ(hex_bits(from_bits(MCN_MISSING_VALUE_BITS)), hex_bits(from_bits(r.result)));
    }

#if defined(_WIN32)
    // The runtime's _SW_* bits, which mingw-w64's float.h does not name:
    // inexact 1, underflow 2, overflow 4, zerodivide 8, invalid 0x10.
    auto to_sw = [](unsigned f) {
        return ((f & kInexact) ? 0x01u : 0u) | ((f & kUnderflow) ? 0x02u : 0u) | ((f & kOverflow) ? 0x04u : 0u) |
               ((f & kZeroDivide) ? 0x08u : 0u) | ((f & kInvalid) ? 0x10u : 0u);
    };
    const unsigned sw_mask = 0x1F;
    ASSERT_NE(statusfp2, nullptr) << "no C runtime with _statusfp2";
    EXPECT_EQ(to_sw(c.x87_flags), x87_status & sw_mask) << "_statusfp2, x87 part";
    EXPECT_EQ(to_sw(c.sse_flags), sse_status & sw_mask) << "_statusfp2, SSE part";
    // _statusfp reports both units at once, the SSE flags included: a
    // host that reads only _statusfp still sees the NaN argument.
    EXPECT_EQ(to_sw(c.x87_flags | c.sse_flags), status & sw_mask) << "_statusfp";
#endif
}

#if !defined(_WIN32)

// What the child reports about its trap.
struct TrapReport {
    int trapped = 0;  // 1 after SIGFPE
    int signal_code = 0;
    uintptr_t pc = 0;
    uintptr_t enclosing = 0;  // start of the function the instruction is in
    char file[256] = {};      // the file that code was loaded from
    int comparison = 0;       // 1 when the instruction is a comparison
    uintptr_t callers[4] = {};  // enclosing functions of the next frames up
};

TrapReport report;
int report_fd = -1;

struct Walk {
    uintptr_t trap_pc;
    bool past_trap = false;
    int next = 0;
};

_Unwind_Reason_Code walk_frame(struct _Unwind_Context* context, void* arg)
{
    auto* walk = static_cast<Walk*>(arg);
    const uintptr_t ip = _Unwind_GetIP(context);
    if (walk->past_trap) {
        // A return address: the call lies just before it.
        report.callers[walk->next++] = reinterpret_cast<uintptr_t>(_Unwind_FindEnclosingFunction(reinterpret_cast<void*>(ip - 1)));
        return walk->next == 4 ? _URC_END_OF_STACK : _URC_NO_REASON;
    }
    if (ip == walk->trap_pc)
        walk->past_trap = true;
    return _URC_NO_REASON;
}

void on_sigfpe(int, siginfo_t* info, void* context)
{
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    report.pc = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#else
    report.pc = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]);
#endif
    report.trapped = 1;
    report.signal_code = info->si_code;
    report.enclosing = reinterpret_cast<uintptr_t>(_Unwind_FindEnclosingFunction(reinterpret_cast<void*>(report.pc)));
    report.comparison = is_comparison(reinterpret_cast<const unsigned char*>(report.pc));
    Dl_info where;
    if (dladdr(reinterpret_cast<void*>(report.pc), &where) != 0 && where.dli_fname != nullptr)
        strncpy(report.file, where.dli_fname, sizeof report.file - 1);
    Walk walk{report.pc};
    _Unwind_Backtrace(walk_frame, &walk);
    (void)!write(report_fd, &report, sizeof report);
    _exit(0);
}

// Runs `body` in a child with `unmasked` exceptions unmasked and a SIGFPE
// handler; returns what the child reported.
template <class Body>
TrapReport in_child(int unmasked, Body body)
{
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        report_fd = fds[1];
        struct sigaction action = {};
        action.sa_sigaction = on_sigfpe;
        action.sa_flags = SA_SIGINFO;
        sigaction(SIGFPE, &action, nullptr);
        feclearexcept(FE_ALL_EXCEPT);
        feenableexcept(unmasked);
        body();
        fedisableexcept(FE_ALL_EXCEPT);
        report.trapped = 0;
        (void)!write(report_fd, &report, sizeof report);
        _exit(0);
    }
    close(fds[1]);
    TrapReport got;
    const ssize_t n = read(fds[0], &got, sizeof got);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(n, static_cast<ssize_t>(sizeof got)) << "the child reported nothing";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child died, status " << status;
    return got;
}

// 32-bit code run by qemu-user computes the flags but never traps; where
// a division by zero with that trap unmasked goes through, no trap test
// can say anything.
bool machine_delivers_traps()
{
    static const bool delivers = [] {
        return in_child(FE_DIVBYZERO, [] {
                   volatile double zero = 0.0;
                   volatile double quotient = 1.0 / zero;
                   (void)quotient;
               }).trapped == 1;
    }();
    return delivers;
}

TEST_P(Traps, UnmaskedTheTrapGoesOffWhereItShould)
{
    if (!machine_delivers_traps())
        GTEST_SKIP() << "this machine does not deliver floating-point traps (32-bit code under qemu-user does not)";
    const Case& c = GetParam();
    const TrapReport got = in_child(c.unmasked, [&c] {
        volatile Returned r = run(c);
        (void)r;
    });
    if (c.signal_code == 0) {
        EXPECT_EQ(got.trapped, 0) << "signal code " << got.signal_code << " at " << std::hex << got.pc;
        return;
    }
    ASSERT_EQ(got.trapped, 1) << "no SIGFPE";
    EXPECT_EQ(got.signal_code, c.signal_code);
    const Module& m = module();
    if (c.site == Site::safe_log) {
        EXPECT_EQ(got.enclosing, reinterpret_cast<uintptr_t>(&safe_log))
            << "the trap is not in safe_log but at " << std::hex << got.pc << " in " << got.file;
        if (c.signal_code == FPE_FLTINV) {
            EXPECT_TRUE(got.comparison) << "invalid-operation from an instruction that does not compare";
        }
    } else {
        // In the module's file, at a comparison, and the callback the host
        // called is the function itself or at most two calls up (an
        // unoptimised build keeps the check in functions of its own).
        EXPECT_STREQ(got.file, m.loaded->path().c_str());
        EXPECT_TRUE(got.comparison) << "the trapping instruction does not compare";
        const auto callback = reinterpret_cast<uintptr_t>(c.call == Call::logbeta ? m.logbeta->callback
                                                                                   : m.beta->callback);
        const bool below_callback =
            got.enclosing == callback || got.callers[0] == callback || got.callers[1] == callback;
        EXPECT_TRUE(below_callback) << std::hex << "trap in the function at " << got.enclosing << ", callers "
                                    << got.callers[0] << ", " << got.callers[1] << "; callback at " << callback;
    }
}

#endif  // !_WIN32

INSTANTIATE_TEST_SUITE_P(EveryCase, Traps, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return case_name(info.param.what); });

}  // namespace
