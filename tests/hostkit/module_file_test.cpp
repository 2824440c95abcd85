// Module files the system loader must never see: cut short anywhere, of
// another machine, or not regular files.  Each is refused with a reason
// before it is loaded; none may end the program with a signal (a cut
// segment mapped by the loader is SIGBUS when touched).
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "hostkit/host_context.h"
#include "hostkit/load_error.h"
#include "hostkit/loaded_module.h"

namespace hostkit {
namespace {

const std::string kModule = TOVANMOD_PATH;

std::string module_bytes()
{
    std::ifstream in(kModule, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A file of the test's own holding `bytes`, a new file each time, as the
// loader may know a file it has seen by its identity; named by the process
// too, since CTest runs each test in a process of its own, several at once.
std::string file_holding(const std::string& bytes)
{
    static int count = 0;
#ifdef _WIN32
    const std::string path = std::string(MODULE_FILE_TEST_WORK) + "/damaged" + std::to_string(_getpid()) + "-" +
                             std::to_string(count++) + ".dll";
#else
    const std::string path = std::string(MODULE_FILE_TEST_WORK) + "/damaged" + std::to_string(getpid()) + "-" +
                             std::to_string(count++) + ".so";
#endif
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

// "loaded", after a call that must answer, or the LoadError's message.
std::string load(const std::string& path)
{
    HostContext context;
    try {
        LoadedModule module(path, context);
        const ModuleFunction* log_beta = module.find("LOGBETA");
        if (log_beta == nullptr)
            return "loaded without LOGBETA";
        const CallAnswer outcome = module.call(*log_beta, {2.0, 3.0});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.result, -2.4849066497880004);
        return "loaded";
    } catch (const LoadError& error) {
        return error.what();
    }
}

// Every first byte up to 1 KiB (the headers), then every 61st: a cut
// refused is refused as truncated (but where too little is left to tell
// what the file was); a cut that leaves every segment whole (only the
// section table, which the loader does not read, is gone) loads and works.
TEST(ModuleFile, CutAtAnyLengthIsRefusedAsTruncatedOrStillWorks)
{
    const std::string whole = module_bytes();
    ASSERT_GT(whole.size(), 4096u);
    std::vector<size_t> lengths;
    for (size_t length = 0; length < whole.size(); length += length < 1024 ? 1 : 61)
        lengths.push_back(length);
    size_t refused = 0, loaded = 0;
    for (const size_t length : lengths) {
        const std::string path = file_holding(whole.substr(0, length));
        const std::string outcome = load(path);
        remove(path.c_str());
        if (outcome == "loaded") {
            ++loaded;
            continue;
        }
        ++refused;
        EXPECT_EQ(outcome.rfind("cannot load module '" + path + "': ", 0), 0u) << outcome;
        if (length >= 20) {
            EXPECT_NE(outcome.find("truncated"), std::string::npos) << "cut at " << length << ": " << outcome;
        } else if (length == 0) {
            EXPECT_NE(outcome.find("empty"), std::string::npos) << outcome;
        }
    }
    EXPECT_GT(refused, 1000u);
    RecordProperty("lengths", static_cast<int>(lengths.size()));
    RecordProperty("loaded", static_cast<int>(loaded));
}

// A little-endian field of `bytes` set to `value`.
void patch(std::string& bytes, size_t offset, uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[offset + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

struct Damage {
    const char* name;
    size_t offset;  // in the ELF or PE header
    uint64_t value;
    int size;
    const char* reason;  // the message's end, or its start where it ends with a figure
};

void PrintTo(const Damage& damage, std::ostream* out)
{
    *out << damage.name;
}

class DamagedHeader : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedHeader, IsRefusedWithWhatIsWrong)
{
    std::string bytes = module_bytes();
#ifdef _WIN32
    const size_t header = static_cast<unsigned char>(bytes[0x3C]) | static_cast<unsigned char>(bytes[0x3D]) << 8;
#else
    const size_t header = 0;
#endif
    patch(bytes, header + GetParam().offset, GetParam().value, GetParam().size);
    const std::string path = file_holding(bytes);
    const std::string outcome = load(path);
    remove(path.c_str());
    EXPECT_EQ(outcome.rfind("cannot load module '" + path + "': " + GetParam().reason, 0), 0u) << outcome;
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(
    Pe, DamagedHeader,
    ::testing::Values(
        Damage{"Arm64", 4, 0xAA64, 2, "it is a DLL for ARM64; this tovanhost.exe loads 32-bit x86 DLLs"},
        Damage{"X86_64", 4, 0x8664, 2, "it is a 64-bit DLL; this tovanhost.exe is 32-bit, as the module must be"},
        Damage{"NoSignature", 0, 0x4551, 4, "it is a DOS program, not a DLL"}),
    [](const auto& info) { return std::string(info.param.name); });
#else
constexpr bool k64 = sizeof(void*) == 8;
INSTANTIATE_TEST_SUITE_P(
    Elf, DamagedHeader,
    ::testing::Values(
        Damage{"Aarch64", 18, 183, 2,
               k64 ? "it is a module for aarch64; this x86-64 build of tovanhost loads x86-64 modules"
                   : "it is a module for aarch64; this i386 build of tovanhost loads i386 modules"},
        Damage{"RiscV", 18, 243, 2,
               k64 ? "it is a module for RISC-V; this x86-64 build of tovanhost loads x86-64 modules"
                   : "it is a module for RISC-V; this i386 build of tovanhost loads i386 modules"},
        Damage{"Program", 16, 2, 2, "it is a program, not a shared library"},
        Damage{"ProgramHeadersFarAway", k64 ? 32u : 28u, k64 ? 0xFFFFFFFFFFFFFFF0u : 0xFFFFFFF0u, k64 ? 8 : 4,
               "it is truncated or damaged: the program header table ends at byte "}),
    [](const auto& info) { return std::string(info.param.name); });
#endif

#ifndef _WIN32
// A FIFO would block the loader's open until someone writes to it.
TEST(ModuleFile, AFifoIsNotOpened)
{
    const std::string path = std::string(MODULE_FILE_TEST_WORK) + "/module.fifo";
    remove(path.c_str());
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(load(path), "cannot load module '" + path + "': it is a FIFO (named pipe), not a regular file");
    remove(path.c_str());
    EXPECT_EQ(load("/dev/null"), "cannot load module '/dev/null': it is a character device, not a regular file");
}
#endif

}  // namespace
}  // namespace hostkit
