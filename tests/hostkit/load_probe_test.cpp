// The load in a process of its own: a module that crashes or hangs when
// loaded is named damaged, with the signal or exception in words; one
// that loads, or that the host kit refuses, is left to the load here.
// A program of its own, since on Windows the probe starts the program
// again, and its main must answer.
#include <gtest/gtest.h>

#include <string>

#include "fake_modules.h"
#include "hostkit/load_probe.h"

namespace hostkit {
namespace {

#ifdef _WIN32
// An access violation (exception 0xC0000005) on Windows; Wine running
// under qemu-user, as here, is told of the fault without its kind and
// names an illegal instruction (exception 0xC000001D).
const std::string kWildWrite = "it is damaged: loading it in a process of its own ended with an ";
#else
const std::string kWildWrite = "it is damaged: loading it in a process of its own ended with a segmentation fault "
                               "(SIGSEGV)";
#endif

struct Probe {
    const char* module;
    unsigned timeout_seconds;
    std::string problem;
};

TEST(LoadProbe, NamesACrashOrAHangAsDamage)
{
    const Probe probes[] = {
        {"half", 10, ""},
        {"no_entry", 10, ""},  // refused by the host kit: the load here says why
        {"crash_in_main", 10, kWildWrite},
        {"hang_in_main", 1, "it is damaged: loading it in a process of its own did not finish within 1 second"},
    };
    for (const Probe& probe : probes) {
        const std::string problem = load_probe_problem(fake(probe.module), probe.timeout_seconds);
        if (probe.problem.empty())
            EXPECT_EQ(problem, "") << probe.module;
        else
            EXPECT_EQ(problem.substr(0, probe.problem.size()), probe.problem) << probe.module;
    }
    EXPECT_EQ(load_probe_problem(TOVANMOD_PATH), "");
}

}  // namespace
}  // namespace hostkit

int main(int argc, char** argv)
{
    if (const int probed = hostkit::answer_load_probe(argc, argv); probed >= 0)
        return probed;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
