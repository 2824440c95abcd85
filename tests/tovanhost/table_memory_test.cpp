// tovanhost table's memory, counted: every operator new of the program
// (its worker threads' included) goes through a counter of the bytes
// held, so that the peak is a count of what the run kept, whatever the
// machine's cores and however the threads were scheduled.  A file of
// short rows with a wide one every few thousand lines: each batch that
// held a wide row must give its storage back once the row is written,
// or the storage of every place in a batch a wide row ever took stays.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <cmath>
#include <new>
#include <sstream>
#include <string>

#include "tovanhost/commands.h"

namespace {

std::atomic<size_t> held{0}, peak{0};

// Each block carries its size before it, for the delete that is not told.
constexpr size_t kHeader = alignof(std::max_align_t);

void* counted_new(size_t size)
{
    void* block = malloc(size + kHeader);
    if (block == nullptr)
        throw std::bad_alloc();
    *static_cast<size_t*>(block) = size;
    const size_t now = held.fetch_add(size) + size;
    size_t seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    return static_cast<char*>(block) + kHeader;
}

void counted_delete(void* pointer)
{
    if (pointer == nullptr)
        return;
    void* block = static_cast<char*>(pointer) - kHeader;
    held.fetch_sub(*static_cast<size_t*>(block));
    free(block);
}

}  // namespace

void* operator new(size_t size) { return counted_new(size); }
void* operator new[](size_t size) { return counted_new(size); }
void operator delete(void* pointer) noexcept { counted_delete(pointer); }
void operator delete[](void* pointer) noexcept { counted_delete(pointer); }
void operator delete(void* pointer, size_t) noexcept { counted_delete(pointer); }
void operator delete[](void* pointer, size_t) noexcept { counted_delete(pointer); }

namespace tovanhost {
namespace {

// What the batches in flight may hold together, and what all of them may
// keep for the next round besides (each up to twice its share of the
// first): the run's bound, whatever --jobs.
constexpr size_t kBudget = size_t{8} << 20;
constexpr size_t kKeptAllowance = size_t{16} << 20;
constexpr size_t kWideRowsInFlight = size_t{3} << 20;

// Rows of two numbers, with a row of 2 000 short fields every 1 000 to
// 2 000 lines, the gaps uneven so that wide rows fall at every place in
// the batches (short enough to go with the plain lines around them).
std::string input_file(bool with_wide_rows)
{
    const std::string path =
        testing::TempDir() + "table_memory_test_input" + (with_wide_rows ? "_wide" : "_plain") + ".csv";
    FILE* file = fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr) << path;
    std::string wide = "1,2";
    for (int i = 2; i < 2000; ++i)
        wide += ",x";
    wide += '\n';
    fputs("a,b\n", file);
    int next_wide = 1000;
    for (int line = 0; line < 600000; ++line) {
        if (line == next_wide && with_wide_rows) {
            fputs(wide.c_str(), file);
            next_wide += 1000 + line * 7919 % 1000;
        } else {
            if (line == next_wide)
                next_wide += 1000 + line * 7919 % 1000;
            fprintf(file, "%d,%d\n", line % 97 + 1, line % 13 + 2);
        }
    }
    fclose(file);
    return path;
}

// The most the run holds at once on `input` with `jobs` threads.
size_t peak_held(const std::string& input, unsigned jobs)
{
    TableOptions table;
    table.inputs = {input};
    table.output = testing::TempDir() + "table_memory_test_output.csv";
    table.quiet = true;
    table.jobs = jobs;
    std::ostringstream err;
    const size_t before = held.load();
    peak.store(before);
    // 1 for the wide rows, which the header's two columns make bad lines.
    EXPECT_LE(run_table({TOVANMOD_PATH, std::nan("")}, table, err), 1) << err.str();
    remove(table.output.c_str());
    return peak.load() - before;
}

// Against the same rows without the wide ones: the wide rows may add what
// a few of them in flight at once hold, not what each left behind.  The
// most threads too: the batches they keep stay within the same bound.
TEST(TableMemory, AWideRowsStorageIsGivenBackOnceItIsWritten)
{
    const std::string plain = input_file(false), wide = input_file(true);
    for (unsigned jobs : {1u, 8u, 1024u}) {
        const size_t without = peak_held(plain, jobs), with = peak_held(wide, jobs);
        printf("jobs %u: at most %.1f MiB held, %.1f MiB without the wide rows\n", jobs, with / 1048576.0,
               without / 1048576.0);
        EXPECT_LE(with, kBudget + kKeptAllowance) << "jobs " << jobs;
        EXPECT_LE(with, without + kWideRowsInFlight) << "jobs " << jobs;
    }
    remove(plain.c_str());
    remove(wide.c_str());
}

}  // namespace
}  // namespace tovanhost
