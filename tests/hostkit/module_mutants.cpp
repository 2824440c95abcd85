// Damaged copies of a module, each with 1 to 4 bytes changed at random in
// its headers, its dynamic section (a DLL's export and import tables) or
// its first page, taken as a host takes a module it does not know: the
// module-file check, then a load in a process of its own (load_probe.h),
// then, when that went well, a load here.  No copy may end this program
// with a signal or keep it waiting.  Prints what became of the copies,
// and how many the check let through to crash the probe: what the check
// cannot see.
//
//   module_mutants --module FILE --work FOLDER [--seed N] [--count N]
//                  [--seconds S] [--max-probe-crashes N] [--keep FOLDER]
//
// Runs until --count copies are taken (default 300) or --seconds pass,
// whichever comes first (either may be 0 for no limit).  Exit status 1
// when more than --max-probe-crashes copies crashed or hung the probe.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include "hostkit/host_context.h"
#include "hostkit/load_error.h"
#include "hostkit/load_probe.h"
#include "hostkit/loaded_module.h"
#include "hostkit/module_file_check.h"
#include "hostkit/utf8_paths.h"

namespace {

struct Options {
    std::string module, work, keep;
    uint64_t seed = 1;
    uint64_t count = 300;
    double seconds = 0;
    uint64_t max_probe_crashes = UINT64_MAX;
};

struct Region {
    const char* name;
    size_t begin, end;
};

uint64_t field(const std::string& bytes, size_t offset, int size)
{
    uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes.at(offset + i));
    return value;
}

// Where a module's headers and its dynamic section (for a DLL: its
// export and import tables) lie in the file, read from the sound module.
#ifdef _WIN32
std::vector<Region> regions_of(const std::string& bytes)
{
    const size_t pe = field(bytes, 0x3C, 4);
    const size_t optional = pe + 24;
    const size_t sections = field(bytes, pe + 6, 2);
    const size_t table = optional + field(bytes, pe + 20, 2);
    std::vector<Region> regions = {{"headers", 0, table + 40 * sections}};
    // A directory's RVA turned into a file offset through its section.
    for (const int directory : {0, 1}) {
        const size_t rva = field(bytes, optional + 96 + 8 * directory, 4);
        const size_t size = field(bytes, optional + 96 + 8 * directory + 4, 4);
        for (size_t s = 0; s < sections; ++s) {
            const size_t entry = table + 40 * s;
            const size_t address = field(bytes, entry + 12, 4), raw = field(bytes, entry + 16, 4);
            if (rva >= address && rva < address + raw) {
                const size_t offset = field(bytes, entry + 20, 4) + (rva - address);
                regions.push_back({directory == 0 ? "export table" : "import table", offset, offset + size});
            }
        }
    }
    return regions;
}
#else
std::vector<Region> regions_of(const std::string& bytes)
{
    const bool is_64_bit = bytes.at(4) == 2;
    const size_t program_headers = field(bytes, is_64_bit ? 32 : 28, is_64_bit ? 8 : 4);
    const size_t entry_size = field(bytes, is_64_bit ? 54 : 42, 2);
    const size_t count = field(bytes, is_64_bit ? 56 : 44, 2);
    std::vector<Region> regions = {{"headers", 0, program_headers + entry_size * count}};
    for (size_t i = 0; i < count; ++i) {
        const size_t entry = program_headers + i * entry_size;
        if (field(bytes, entry, 4) != 2)  // PT_DYNAMIC
            continue;
        const size_t offset = field(bytes, entry + (is_64_bit ? 8 : 4), is_64_bit ? 8 : 4);
        const size_t size = field(bytes, entry + (is_64_bit ? 32 : 16), is_64_bit ? 8 : 4);
        regions.push_back({"dynamic section", offset, offset + size});
    }
    return regions;
}
#endif

// 1 to 4 bytes of one region changed, side by side or apart; each
// becomes a random byte, or its own with one bit flipped.
std::string mutate(const std::string& sound, const std::vector<Region>& regions, std::mt19937_64& random,
                   std::string& how)
{
    std::string bytes = sound;
    const Region& region = regions[random() % regions.size()];
    const size_t changes = 1 + random() % 4;
    const bool together = random() % 2 == 0;
    size_t at = region.begin + random() % (region.end - region.begin);
    std::ostringstream text;
    text << region.name << ':';
    for (size_t i = 0; i < changes; ++i) {
        if (i > 0)
            at = together ? at + 1 : region.begin + random() % (region.end - region.begin);
        if (at >= bytes.size())
            break;
        const unsigned char old = static_cast<unsigned char>(bytes[at]);
        const unsigned char now = random() % 4 == 0 ? static_cast<unsigned char>(old ^ 1u << random() % 8)
                                                    : static_cast<unsigned char>(random());
        bytes[at] = static_cast<char>(now);
        char change[48];
        snprintf(change, sizeof change, " [0x%zX] %02X->%02X", at, old, now);
        text << change;
    }
    how = text.str();
    return bytes;
}

std::string read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool parse_options(int argc, char** argv, Options& options)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--module")
            options.module = value;
        else if (name == "--work")
            options.work = value;
        else if (name == "--keep")
            options.keep = value;
        else if (name == "--seed")
            options.seed = strtoull(value.c_str(), nullptr, 10);
        else if (name == "--count")
            options.count = strtoull(value.c_str(), nullptr, 10);
        else if (name == "--seconds")
            options.seconds = strtod(value.c_str(), nullptr);
        else if (name == "--max-probe-crashes")
            options.max_probe_crashes = strtoull(value.c_str(), nullptr, 10);
        else
            return false;
    }
    return argc % 2 == 1 && !options.module.empty() && !options.work.empty();
}

// What became of one copy.
enum class Fate { refused_by_check, crashed_in_probe, refused_by_loader, loaded };

// Seconds spent in each step, over every copy.
struct StepTimes {
    double write = 0, check = 0, probe = 0, load = 0;
};

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Fate take(const std::string& path, std::string& why, StepTimes& times)
{
    auto start = std::chrono::steady_clock::now();
    why = hostkit::module_file_problem(path);
    times.check += seconds_since(start);
    if (!why.empty())
        return Fate::refused_by_check;
    start = std::chrono::steady_clock::now();
    why = hostkit::load_probe_problem(path, 5);
    times.probe += seconds_since(start);
    if (!why.empty())
        return Fate::crashed_in_probe;
    start = std::chrono::steady_clock::now();
    Fate fate = Fate::loaded;
    try {
        hostkit::HostContext context;
        const hostkit::LoadedModule module(path, context);
    } catch (const hostkit::LoadError& error) {
        why = error.what();
        fate = Fate::refused_by_loader;
    }
    times.load += seconds_since(start);
    return fate;
}

}  // namespace

int main(int argc, char** argv)
{
    if (const int probed = hostkit::answer_load_probe(argc, argv); probed >= 0)
        return probed;
    Options options;
    if (!parse_options(argc, argv, options)) {
        fprintf(stderr, "usage: module_mutants --module FILE --work FOLDER [--seed N] [--count N] [--seconds S] "
                        "[--max-probe-crashes N] [--keep FOLDER]\n");
        return 2;
    }
    const std::string sound = read_all(options.module);
    if (sound.size() < 4096) {
        fprintf(stderr, "module_mutants: cannot read %s\n", options.module.c_str());
        return 2;
    }
    const std::vector<Region> regions = [&] {
        std::vector<Region> found = regions_of(sound);
        found.push_back({"first page", 0, 4096});
        return found;
    }();
    const std::string suffix = options.module.substr(options.module.rfind('.'));
    std::mt19937_64 random(options.seed);
    std::map<Fate, uint64_t> fates;
    std::map<std::string, uint64_t> crash_kinds;
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return seconds_since(start); };
    StepTimes times;
    uint64_t taken = 0;
    for (; (options.count == 0 || taken < options.count) && (options.seconds == 0 || elapsed() < options.seconds);
         ++taken) {
        std::string how, why;
        const std::string bytes = mutate(sound, regions, random, how);
        const std::string path =
            options.work + "/mutant-" + std::to_string(getpid()) + "-" + std::to_string(taken) + suffix;
        const auto written = std::chrono::steady_clock::now();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        times.write += seconds_since(written);
        const Fate fate = take(path, why, times);
        ++fates[fate];
        if (fate == Fate::crashed_in_probe) {
            const size_t words = why.find("own ");
            ++crash_kinds[words == std::string::npos ? why : why.substr(words + 4)];
            printf("copy %llu crashed the probe: %s\n  %s\n", static_cast<unsigned long long>(taken), how.c_str(),
                   why.c_str());
            if (!options.keep.empty())
                std::ofstream(options.keep + "/crash-" + std::to_string(taken) + suffix, std::ios::binary) << bytes;
        }
        hostkit::remove_file(path);
    }
    const double seconds = elapsed();
    printf("%s: %llu copies in %.1f s (%.0f a second): %llu refused by the check, %llu crashed or hung the probe, "
           "%llu refused by the loader, %llu loaded\n",
           options.module.c_str(), static_cast<unsigned long long>(taken), seconds, taken / seconds,
           static_cast<unsigned long long>(fates[Fate::refused_by_check]),
           static_cast<unsigned long long>(fates[Fate::crashed_in_probe]),
           static_cast<unsigned long long>(fates[Fate::refused_by_loader]),
           static_cast<unsigned long long>(fates[Fate::loaded]));
    printf("  seconds spent writing the copies %.1f, checking %.1f, probing %.1f, loading here %.1f\n", times.write,
           times.check, times.probe, times.load);
    for (const auto& [kind, count] : crash_kinds)
        printf("  %llu %s\n", static_cast<unsigned long long>(count), kind.c_str());
    return fates[Fate::crashed_in_probe] > options.max_probe_crashes ? 1 : 0;
}
