// LOGBETA and BETA evaluated on eight threads at once, one per rounding
// direction and x87 precision setting, over one shared set of arguments.
//
// The module keeps no state of its own between calls, and exp_asm and
// log_gamma change the rounding direction only for one conversion, with
// the caller's control word saved in their own frame.  If any of that
// leaked between threads (a saved control word in static storage, say),
// a thread would compute under another thread's setting, or be left with
// it afterwards.  So each thread's results are compared bit for bit with
// the results one thread alone computes under the same setting, and each
// thread's control word and MXCSR must be what it set.  The threads do
// not take turns: they are released together and each goes over the
// whole input several times, so their calls overlap.
#include <fenv.h>
#include <stdint.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "hostkit/host_context.h"
#include "hostkit/loaded_module.h"
#include "support/bits.h"
#include "support/fp_env.h"

namespace {

struct Setting {
    int rounding;
    uint16_t precision;
    const char* name;
};

const Setting kSettings[] = {
    {FE_TONEAREST, X87_PRECISION_64, "nearest/64"},  {FE_DOWNWARD, X87_PRECISION_64, "down/64"},
    {FE_UPWARD, X87_PRECISION_64, "up/64"},          {FE_TOWARDZERO, X87_PRECISION_64, "zero/64"},
    {FE_TONEAREST, X87_PRECISION_53, "nearest/53"},  {FE_DOWNWARD, X87_PRECISION_53, "down/53"},
    {FE_UPWARD, X87_PRECISION_53, "up/53"},          {FE_TOWARDZERO, X87_PRECISION_53, "zero/53"},
};
constexpr size_t kThreads = sizeof kSettings / sizeof kSettings[0];
constexpr int kPasses = 4;
const uint64_t kInvalidResultBits = 0x7FF00000DEADBEEFu;  // a signalling NaN

// One call's whole answer: status, result bits, the marks on both arguments.
using Answer = hostkit::CallAnswer;

// Arguments from every region the module treats differently: refused
// ones, subnormals, both branches of log_beta and the boundary at 15,
// huge and infinite values, and BETA near the edge of the double range.
std::vector<std::pair<double, double>> shared_inputs()
{
    const double specials[] = {-1.0, -0.0, 0.0, from_bits(0x7FF8000000000000), 5e-324, 1e-310, 2.2250738585072014e-308,
                               1e-5, 0.1, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 14.9, 15.0, 15.5, 40.0, 171.5, 1e5, 1e10,
                               1e300, 1.7976931348623157e308, from_bits(0x7FF0000000000000)};
    std::vector<std::pair<double, double>> inputs;
    for (double a : specials)
        for (double b : specials)
            inputs.emplace_back(a, b);
    std::mt19937_64 random(20261214);
    std::uniform_real_distribution<double> exponent(-20.0, 20.0);
    std::uniform_real_distribution<double> small(0.0, 30.0);
    for (int i = 0; i < 1500; ++i) {
        inputs.emplace_back(std::exp2(exponent(random)), std::exp2(exponent(random)));
        inputs.emplace_back(small(random), small(random));
    }
    return inputs;
}

class Threads : public ::testing::Test {
protected:
    void SetUp() override
    {
        context_.set_invalid_result(from_bits(kInvalidResultBits));
        module_ = std::make_unique<hostkit::LoadedModule>(TOVANMOD_PATH, context_);
        for (const char* name : {"LOGBETA", "BETA"}) {
            const hostkit::ModuleFunction* function = module_->find(name);
            ASSERT_NE(function, nullptr) << name;
            functions_.push_back(function);
        }
    }

    // Every function on every input, in the calling thread as it is set.
    std::vector<Answer> evaluate(const std::vector<std::pair<double, double>>& inputs) const
    {
        std::vector<Answer> answers;
        answers.reserve(inputs.size() * functions_.size());
        for (const auto& [a, b] : inputs)
            for (const hostkit::ModuleFunction* function : functions_) {
                answers.push_back(module_->call(*function, {a, b}));
            }
        return answers;
    }

    hostkit::HostContext context_;
    std::unique_ptr<hostkit::LoadedModule> module_;
    std::vector<const hostkit::ModuleFunction*> functions_;
};

// What one thread saw.
struct ThreadRun {
    std::vector<std::vector<Answer>> passes;
    uint16_t control_word_set = 0, control_word_after = 0;
    uint32_t mxcsr_set = 0, mxcsr_after = 0;
};

// The control bits of MXCSR, without the sticky flags the calls raise.
uint32_t mxcsr_controls()
{
    return fp_env::mxcsr() & ~0x3Fu;
}

TEST_F(Threads, EachThreadGetsWhatOneThreadAloneGetsUnderItsSetting)
{
    const auto inputs = shared_inputs();

    // The reference: one setting after another, on this thread alone.
    std::vector<std::vector<Answer>> alone;
    for (const Setting& setting : kSettings) {
        fp_env::Scoped scope(setting.rounding, setting.precision);
        alone.push_back(evaluate(inputs));
    }
    // The settings must matter, or the comparison below proves little.
    ASSERT_NE(alone[0], alone[2]) << "rounding upward changes no result";
    ASSERT_NE(alone[0], alone[4]) << "53-bit precision changes no result";

    std::vector<ThreadRun> runs(kThreads);
    std::atomic<size_t> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            fp_env::Scoped scope(kSettings[t].rounding, kSettings[t].precision);
            ThreadRun& run = runs[t];
            run.control_word_set = fp_env::x87_control_word();
            run.mxcsr_set = mxcsr_controls();
            ++ready;
            while (!go.load())
                std::this_thread::yield();
            for (int pass = 0; pass < kPasses; ++pass)
                run.passes.push_back(evaluate(inputs));
            run.control_word_after = fp_env::x87_control_word();
            run.mxcsr_after = mxcsr_controls();
        });
    while (ready.load() != kThreads)
        std::this_thread::yield();
    go = true;
    for (std::thread& thread : threads)
        thread.join();

    for (size_t t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(kSettings[t].name);
        const ThreadRun& run = runs[t];
        EXPECT_EQ(run.control_word_set, run.control_word_after);
        EXPECT_EQ(run.mxcsr_set, run.mxcsr_after);
        ASSERT_EQ(run.passes.size(), static_cast<size_t>(kPasses));
        for (int pass = 0; pass < kPasses; ++pass) {
            const std::vector<Answer>& got = run.passes[pass];
            ASSERT_EQ(got.size(), alone[t].size());
            size_t differences = 0;
            for (size_t i = 0; i < got.size(); ++i) {
                if (got[i] == alone[t][i])
                    continue;
                if (++differences <= 5) {
                    const auto& [a, b] = inputs[i / functions_.size()];
                    ADD_FAILURE() << "pass " << pass << ": " << functions_[i % functions_.size()]->name << "(" << a
                                  << ", " << b << ") gave " << hex_bits(got[i].result) << " status "
                                  << got[i].status << ", alone " << hex_bits(alone[t][i].result)
                                  << " status " << alone[t][i].status;
                }
            }
            EXPECT_EQ(differences, 0u) << "pass " << pass;
        }
    }
}

}  // namespace
