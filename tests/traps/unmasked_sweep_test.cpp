// Every call of the table of expected results, and the pairs at the ends
// of the double range, made with invalid-operation, division by zero and
// overflow unmasked, under each rounding direction at x87 precision 64, 53
// and 24: a call traps only where the contract (traps/contract.h) says,
// with the signal code it says, inside the module; every other call runs
// through.  What each call should do is decided from its arguments and
// from what it returns with everything masked, in this process.
//
// One child process per control setting makes the calls; a SIGFPE handler
// sends the trap (which call, signal code, whether the instruction lies in
// the module's file and compares) to this process through a pipe and jumps
// back to the next call.  Linux only (fork, signals); 32-bit code under
// qemu-user never traps, and there the test says so and skips.
#include <fenv.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "comparison/module_answer.h"
#include "comparison/module_under_test.h"
#include "numerics/x87_control_word.h"
#include "tests/expected_results/table_pairs.h"
#include "traps/contract.h"

#if !defined(_WIN32)
#include <dlfcn.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include "traps/instruction.h"

namespace {

using comparison::ControlSetting;
using comparison::ModuleUnderTest;

constexpr int UNMASKED = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

ModuleUnderTest& module()
{
    static ModuleUnderTest* m = new ModuleUnderTest(TOVANMOD_PATH);
    return *m;
}

std::vector<std::pair<double, double>> all_pairs()
{
    std::vector<std::pair<double, double>> pairs;
    for (const comparison::Pair& p : expected_results::table_pairs())
        pairs.push_back({p.a, p.b});
    for (const auto& p : traps::extreme_pairs())
        pairs.push_back(p);
    return pairs;
}

// One trap, as the child reports it.
struct Trap {
    uint32_t call;  // pair index * 2 + (1 for BETA)
    int32_t signal_code;
    uint8_t in_module;
    uint8_t comparison;
};
constexpr uint32_t END_OF_CALLS = 0xFFFFFFFFu;

int trap_fd = -1;
volatile uint32_t current_call;
sigjmp_buf next_call;

void on_sigfpe(int, siginfo_t* info, void* context)
{
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    const auto pc = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#else
    const auto pc = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]);
#endif
    Trap trap{current_call, info->si_code, 0, 0};
    Dl_info where;
    trap.in_module = dladdr(reinterpret_cast<void*>(pc), &where) != 0 && where.dli_fname != nullptr &&
                     module().path() == where.dli_fname;
    trap.comparison = is_comparison(reinterpret_cast<const unsigned char*>(pc));
    (void)!write(trap_fd, &trap, sizeof trap);
    // The handler runs with a fresh floating-point state; the next call
    // puts the setting back.
    siglongjmp(next_call, 1);
}

// The setting with UNMASKED unmasked in both units and every flag clear.
void enter(const ControlSetting& setting)
{
    fedisableexcept(FE_ALL_EXCEPT);
    feclearexcept(FE_ALL_EXCEPT);
    fesetround(setting.rounding);
    uint16_t cw;
    __asm__ __volatile__("fnstcw %0" : "=m"(cw));
    cw = static_cast<uint16_t>((cw & ~X87_PRECISION_MASK) | hostkit::x87_precision_control(setting.precision_bits));
    __asm__ __volatile__("fldcw %0" : : "m"(cw));
    feenableexcept(UNMASKED);
}

// Makes every call under `setting` in a child and returns its traps.
std::map<uint32_t, Trap> traps_under(const ControlSetting& setting,
                                     const std::vector<std::pair<double, double>>& pairs)
{
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        trap_fd = fds[1];
        struct sigaction action = {};
        action.sa_sigaction = on_sigfpe;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigaction(SIGFPE, &action, nullptr);
        const ModuleUnderTest& m = module();
        for (uint32_t call = 0; call < 2 * pairs.size(); ++call) {
            current_call = call;
            if (sigsetjmp(next_call, 1) == 0) {
                enter(setting);
                const auto& [a, b] = pairs[call / 2];
                volatile comparison::CallResult r = comparison::call(call % 2 ? m.beta() : m.logbeta(), a, b);
                (void)r;
            }
        }
        fedisableexcept(FE_ALL_EXCEPT);
        const Trap end{END_OF_CALLS, 0, 0, 0};
        (void)!write(trap_fd, &end, sizeof end);
        _exit(0);
    }
    close(fds[1]);
    std::map<uint32_t, Trap> traps;
    Trap trap;
    bool ended = false;
    while (read(fds[0], &trap, sizeof trap) == static_cast<ssize_t>(sizeof trap)) {
        if (trap.call == END_OF_CALLS) {
            ended = true;
            break;
        }
        traps[trap.call] = trap;
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(ended) << "the child under " << setting.name << " died, status " << status;
    return traps;
}

bool machine_delivers_traps()
{
    const pid_t pid = fork();
    if (pid == 0) {
        feenableexcept(FE_DIVBYZERO);
        volatile double zero = 0.0;
        volatile double quotient = 1.0 / zero;
        (void)quotient;
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGFPE;
}

std::string describe(const std::pair<double, double>& p, uint32_t call, const char* setting)
{
    char text[160];
    snprintf(text, sizeof text, "%s(%a, %a) under %s", call % 2 ? "BETA" : "LOGBETA", p.first, p.second, setting);
    return text;
}

}  // namespace

namespace comparison {
void PrintTo(const ControlSetting& setting, std::ostream* out)
{
    *out << setting.name;
}
}  // namespace comparison

namespace {

class UnmaskedSweep : public ::testing::TestWithParam<ControlSetting> {};

TEST_P(UnmaskedSweep, TrapsOnlyWhereTheContractSays)
{
    if (!machine_delivers_traps())
        GTEST_SKIP() << "this machine does not deliver floating-point traps (32-bit code under qemu-user does not)";
    const ControlSetting& setting = GetParam();
    const std::vector<std::pair<double, double>> pairs = all_pairs();

    // What each call should do, from its masked result under the same setting.
    std::vector<int> expected(2 * pairs.size());
    {
        const comparison::ScopedControl control(setting);
        for (uint32_t call = 0; call < expected.size(); ++call) {
            const auto& [a, b] = pairs[call / 2];
            const bool beta = call % 2;
            const comparison::CallResult r = comparison::call(beta ? module().beta() : module().logbeta(), a, b);
            expected[call] = traps::expected_trap(beta, a, b, r.value, UNMASKED);
        }
        feclearexcept(FE_ALL_EXCEPT);
    }

    const std::map<uint32_t, Trap> traps = traps_under(setting, pairs);
    size_t expected_traps = 0, wrong = 0;
    for (uint32_t call = 0; call < expected.size(); ++call) {
        const auto found = traps.find(call);
        const int got = found == traps.end() ? 0 : found->second.signal_code;
        expected_traps += expected[call] != 0;
        if (got != expected[call] && ++wrong <= 20)
            ADD_FAILURE() << describe(pairs[call / 2], call, setting.name) << ": signal code " << got
                          << ", the contract says " << expected[call] << " (0: no trap)";
        if (found == traps.end() || got != expected[call])
            continue;
        EXPECT_TRUE(found->second.in_module) << describe(pairs[call / 2], call, setting.name)
                                             << ": the trap went off outside the module";
        if (got == traps::TRAP_INVALID) {
            EXPECT_TRUE(found->second.comparison) << describe(pairs[call / 2], call, setting.name)
                                                  << ": invalid-operation not at a comparison";
        }
    }
    EXPECT_EQ(wrong, 0u) << "calls that trapped otherwise than the contract says";
    // NaN arguments and ln B below -DBL_MAX are among the pairs.
    EXPECT_GT(expected_traps, 0u);
    printf("%s: %zu calls, %zu traps, as the contract says\n", setting.name, expected.size(), traps.size());
}

// The pair that showed the fault: s = 2e308 lies beyond the double range,
// ln B does not.  Overflow unmasked at precision 64, as a host may run.
TEST(UnmaskedOverflow, LogBetaOf1e308And1e308ReturnsItsValue)
{
    if (!machine_delivers_traps())
        GTEST_SKIP() << "this machine does not deliver floating-point traps";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        enter(comparison::CONTROL_SETTINGS[0]);  // nearest/64, with overflow unmasked
        const comparison::CallResult r = comparison::call(module().logbeta(), 1e308, 1e308);
        fedisableexcept(FE_ALL_EXCEPT);
        (void)!write(fds[1], &r, sizeof r);
        _exit(0);
    }
    close(fds[1]);
    comparison::CallResult r{-1, 0.0};
    const ssize_t n = read(fds[0], &r, sizeof r);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_EQ(n, static_cast<ssize_t>(sizeof r)) << "the call trapped (child status " << status << ")";
    EXPECT_EQ(r.status, 0);
    char text[32];
    snprintf(text, sizeof text, "%a", r.value);
    EXPECT_STREQ(text, "-0x1.8ad469d5dbee8p+1023");  // -1.3862943611198905e308
    printf("LOGBETA(1e308, 1e308) with overflow unmasked, nearest/64: %.17g\n", r.value);
}

INSTANTIATE_TEST_SUITE_P(EverySetting, UnmaskedSweep, ::testing::ValuesIn(comparison::CONTROL_SETTINGS),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '/')
                                     c = '_';
                             return name;
                         });

}  // namespace

#endif  // !_WIN32
