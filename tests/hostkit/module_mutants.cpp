// Damaged copies of a module, each with 1 to 4 bytes changed at random in
// its headers, its dynamic section (a DLL's export and import tables) or
// its first page, taken as a host takes a module: the module-file check,
// then the load.  The loads run in worker processes (this program
// started again: the jobs are threads, and the fork of a program with
// threads may deadlock on a lock another thread held), many copies
// each, as a probe would
// run them one by one (load_probe.h), so that a copy that crashes or
// hangs the load ends a worker, which is counted and replaced.  The check
// itself must never crash or hang.  Prints what became of the copies and
// how many crashed the load: what a probe catches and the check cannot
// see.
//
//   module_mutants --module FILE --work FOLDER [--seed N] [--count N]
//                  [--seconds S] [--jobs N] [--max-crashes N] [--min-copies N]
//                  [--keep FOLDER]
//
// Runs until --count copies are taken (default 300) or --seconds pass,
// whichever comes first (either 0 for no limit), with --jobs workers at
// a time (where a process start is slow, as under Wine, it is most of
// the time a crash costs).  Exit status 1 when the
// check crashed or hung on a copy, more than --max-crashes copies
// crashed or hung the load, or fewer than --min-copies copies were taken
// (a run cut short, by workers that end at once say, means nothing).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <mutex>
#include <thread>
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

#include "hostkit/child_process.h"
#include "hostkit/host_context.h"
#include "hostkit/load_error.h"
#include "hostkit/loaded_module.h"
#include "hostkit/module_file_check.h"
#include "hostkit/user_files.h"

namespace {

using hostkit::ChildEnd;
using hostkit::milliseconds_now;

// A copy that makes no progress for this long has hung the load.
constexpr long long kHangMilliseconds = 5000;

struct Options {
    std::string module, work, keep;
    uint64_t seed = 1;
    uint64_t count = 300;
    double seconds = 0;
    uint64_t max_crashes = UINT64_MAX;
    uint64_t min_copies = 0;
    unsigned jobs = 1;
    // A worker's: its first copy, the step to the next (each of the jobs
    // takes every jobs-th copy) and the file it reports its progress in.
    bool worker = false;
    uint64_t first = 0, stride = 1;
    std::string progress;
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

// Copy `index`: 1 to 4 bytes of one region changed, side by side or
// apart, each to a random byte or to itself with one bit flipped; the
// same for a seed and an index in every process.
std::string mutant(const std::string& sound, const std::vector<Region>& regions, uint64_t seed, uint64_t index,
                   std::string& how)
{
    std::seed_seq sequence{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32),
                           static_cast<uint32_t>(index), static_cast<uint32_t>(index >> 32)};
    std::mt19937_64 random(sequence);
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

// The sound module's bytes and where copies are changed.
struct Subject {
    std::string sound;
    std::vector<Region> regions;
    std::string suffix;
};

std::string copy_path(const Options& options, const Subject& subject, uint64_t index)
{
    return options.work + "/mutant-" + std::to_string(getpid()) + "-" + std::to_string(index) + subject.suffix;
}

// ---- The worker: copies from options.first on, each written, checked and
// loaded, with its stage written to the progress file before each step.

int run_worker(const Options& options, const Subject& subject)
{
    FILE* progress = fopen(options.progress.c_str(), "ab");
    if (progress == nullptr)
        return 2;
    const long long deadline = milliseconds_now() + static_cast<long long>(options.seconds * 1000);
    for (uint64_t index = options.first;
         (options.count == 0 || index < options.count) && (options.seconds == 0 || milliseconds_now() < deadline);
         index += options.stride) {
        std::string how;
        const std::string path = copy_path(options, subject, index);
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            << mutant(subject.sound, subject.regions, options.seed, index, how);
        const auto stage = [&](const char* name) {
            fprintf(progress, "%llu %s\n", static_cast<unsigned long long>(index), name);
            fflush(progress);
        };
        stage("check");
        if (!hostkit::module_file_problem(path).empty()) {
            stage("refused-by-check");
        } else {
            stage("load");
            try {
                {
                    hostkit::HostContext context;
                    const hostkit::LoadedModule module(path, context);
                }
                stage("loaded");  // and let go: its finalizers ran
            } catch (const hostkit::LoadError&) {
                stage("refused-by-loader");
            }
        }
        hostkit::remove_file(path);
    }
    fclose(progress);
    return 0;
}

// ---- The driver: workers started one after another, each from the copy
// after the one that ended the last.

// What became of the copies, over every job.
struct Tally {
    std::mutex lock;
    std::map<std::string, uint64_t> fates;       // the last stage of each copy
    std::map<std::string, uint64_t> crash_kinds;  // how the load crashed
    uint64_t taken = 0;
    bool check_failed = false;
};

off_t file_size(const std::string& path)
{
    struct stat info;
    return hostkit::stat_path(path, &info) == 0 ? info.st_size : -1;
}

ChildEnd start_worker(const Options& options, double seconds_left)
{
    off_t size = -1;
    long long last_change = milliseconds_now();
    const hostkit::KeepWaiting making_progress = [&] {
        const off_t now = file_size(options.progress);
        if (now != size) {
            size = now;
            last_change = milliseconds_now();
        }
        return milliseconds_now() - last_change < kHangMilliseconds;
    };
    char seconds[32];
    snprintf(seconds, sizeof seconds, "%.3f", seconds_left);
    return hostkit::run_this_program_again(
        {"--worker", std::to_string(options.first), "--stride", std::to_string(options.stride), "--progress",
         options.progress, "--module", options.module,
         "--work", options.work, "--seed", std::to_string(options.seed), "--count", std::to_string(options.count),
         "--seconds", seconds},
        making_progress);
}

// The progress a worker reported; the copy in flight when it ended, and
// its stage, in `last` and `stage`.
void read_progress(const Options& options, Tally& tally, uint64_t& last, std::string& stage)
{
    std::ifstream in(options.progress);
    unsigned long long index;
    std::string name;
    stage.clear();
    const std::lock_guard<std::mutex> hold(tally.lock);
    while (in >> index >> name) {
        last = index;
        stage = name;
        if (name != "check" && name != "load") {
            ++tally.fates[name];
            ++tally.taken;
        }
    }
}

void report_crash(const Options& options, const Subject& subject, uint64_t index, const std::string& stage,
                  const std::string& how_it_ended, Tally& tally)
{
    std::string how;
    const std::string bytes = mutant(subject.sound, subject.regions, options.seed, index, how);
    const std::lock_guard<std::mutex> hold(tally.lock);
    ++tally.taken;
    if (stage == "check") {
        tally.check_failed = true;
        ++tally.fates["crashed-the-check"];
    } else {
        ++tally.fates["crashed-the-load"];
        ++tally.crash_kinds[how_it_ended];
    }
    printf("copy %llu %s the %s: %s\n", static_cast<unsigned long long>(index),
           how_it_ended == "hung" ? "hung" : "crashed", stage.c_str(), how.c_str());
    if (!options.keep.empty())
        std::ofstream(options.keep + "/crash-" + std::to_string(index) + subject.suffix, std::ios::binary) << bytes;
}

// One job: workers one after another over every stride-th copy from
// options.first, each from the copy after the one that ended the last.
void run_job(Options options, const Subject& subject, long long start, Tally& tally)
{
    options.progress = options.work + "/progress-" + std::to_string(getpid()) + "-" +
                       std::to_string(options.first) + ".txt";
    const auto seconds_left = [&] {
        return options.seconds == 0 ? 0.0 : options.seconds - (milliseconds_now() - start) / 1000.0;
    };
    while ((options.count == 0 || options.first < options.count) && (options.seconds == 0 || seconds_left() > 0)) {
        hostkit::remove_file(options.progress);
        const ChildEnd end = start_worker(options, seconds_left() > 0 ? seconds_left() : 0);
        uint64_t last = options.first;
        std::string stage;
        read_progress(options, tally, last, stage);
        const bool at_limits = (options.count != 0 && last + options.stride >= options.count) ||
                               (options.seconds != 0 && seconds_left() <= 0);
        if (end.how == ChildEnd::How::exited && end.exit_status == 0 && (at_limits || stage.empty()))
            break;  // it ran to the limits
        if (end.how == ChildEnd::How::not_started || (end.how == ChildEnd::How::exited && stage.empty())) {
            fprintf(stderr, "module_mutants: a worker did not start (exit status %d)\n", end.exit_status);
            const std::lock_guard<std::mutex> hold(tally.lock);
            tally.check_failed = true;
            break;
        }
        const std::string how_it_ended = end.how == ChildEnd::How::crashed ? "ended with " + end.words
                                         : end.how == ChildEnd::How::stopped
                                             ? "hung"
                                             : "ended with exit status " + std::to_string(end.exit_status);
        if (stage == "check" || stage == "load")
            report_crash(options, subject, last, stage, how_it_ended, tally);
        else
            printf("a worker %s after copy %llu\n", how_it_ended.c_str(), static_cast<unsigned long long>(last));
        options.first = last + options.stride;
    }
    hostkit::remove_file(options.progress);
}

int run_driver(const Options& options, const Subject& subject)
{
    const long long start = milliseconds_now();
    Tally tally;
    std::vector<std::thread> jobs;
    for (unsigned job = 0; job < options.jobs; ++job) {
        Options stream = options;
        stream.first = job;
        stream.stride = options.jobs;
        jobs.emplace_back(run_job, stream, std::cref(subject), start, std::ref(tally));
    }
    for (std::thread& job : jobs)
        job.join();
    const double seconds = (milliseconds_now() - start) / 1000.0;
    printf("%s: %llu copies in %.1f s (%.0f a second, %u at a time): %llu refused by the check, %llu crashed or "
           "hung the load, %llu refused by the loader, %llu loaded",
           options.module.c_str(), static_cast<unsigned long long>(tally.taken), seconds, tally.taken / seconds,
           options.jobs, static_cast<unsigned long long>(tally.fates["refused-by-check"]),
           static_cast<unsigned long long>(tally.fates["crashed-the-load"]),
           static_cast<unsigned long long>(tally.fates["refused-by-loader"]),
           static_cast<unsigned long long>(tally.fates["loaded"]));
    if (tally.check_failed)
        printf(", %llu CRASHED THE CHECK", static_cast<unsigned long long>(tally.fates["crashed-the-check"]));
    printf("\n");
    for (const auto& [kind, count] : tally.crash_kinds)
        printf("  %llu %s\n", static_cast<unsigned long long>(count), kind.c_str());
    const bool too_few = tally.taken < options.min_copies;
    if (too_few)
        printf("module_mutants: only %llu copies taken, fewer than the %llu a run needs to mean anything\n",
               static_cast<unsigned long long>(tally.taken), static_cast<unsigned long long>(options.min_copies));
    return tally.check_failed || too_few || tally.fates["crashed-the-load"] > options.max_crashes ? 1 : 0;
}

bool parse_options(int argc, char** argv, Options& options)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        const uint64_t number = strtoull(value.c_str(), nullptr, 10);
        if (name == "--module")
            options.module = value;
        else if (name == "--work")
            options.work = value;
        else if (name == "--keep")
            options.keep = value;
        else if (name == "--seed")
            options.seed = number;
        else if (name == "--count")
            options.count = number;
        else if (name == "--seconds")
            options.seconds = strtod(value.c_str(), nullptr);
        else if (name == "--max-crashes")
            options.max_crashes = number;
        else if (name == "--min-copies")
            options.min_copies = number;
        else if (name == "--worker")
            options.worker = true, options.first = number;
        else if (name == "--progress")
            options.progress = value;
        else if (name == "--stride")
            options.stride = number != 0 ? number : 1;
        else if (name == "--jobs")
            options.jobs = number != 0 ? static_cast<unsigned>(number) : 1;
        else
            return false;
    }
    return argc % 2 == 1 && !options.module.empty() && !options.work.empty();
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse_options(argc, argv, options)) {
        fprintf(stderr, "usage: module_mutants --module FILE --work FOLDER [--seed N] [--count N] [--seconds S] "
                        "[--jobs N] [--max-crashes N] [--min-copies N] [--keep FOLDER]\n");
        return 2;
    }
    Subject subject;
    subject.sound = read_all(options.module);
    if (subject.sound.size() < 4096) {
        fprintf(stderr, "module_mutants: cannot read %s\n", options.module.c_str());
        return 2;
    }
    subject.regions = regions_of(subject.sound);
    subject.regions.push_back({"first page", 0, 4096});
    subject.suffix = options.module.substr(options.module.rfind('.'));
    if (options.worker) {
#ifdef _WIN32
        hostkit::end_quietly_on_crash();
#endif
        return run_worker(options, subject);
    }
    return run_driver(options, subject);
}
