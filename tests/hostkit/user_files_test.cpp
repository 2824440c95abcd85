// The one way files are opened: each kind of file taken or refused by its
// kind with words that name it, reads bounded by size, and names outside
// any ANSI code page (run under Wine, the Windows build's wide calls).
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <direct.h>
#include <process.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#endif

#include "hostkit/user_files.h"

namespace hostkit {
namespace {

#ifdef _WIN32
int process_id() { return _getpid(); }
#else
int process_id() { return getpid(); }
#endif

// A folder of this process's own (CTest runs tests in processes of their
// own, several at once).
std::string work_folder()
{
    const std::string folder = std::string(MODULE_FILE_TEST_WORK) + "/user_files" + std::to_string(process_id());
#ifdef _WIN32
    _mkdir(folder.c_str());
#else
    mkdir(folder.c_str(), 0700);
#endif
    return folder;
}

// A file holding `bytes`, written with the C library's own call.
std::string file_holding(const std::string& name, const std::string& bytes)
{
    const std::string path = work_folder() + "/" + name;
    FILE* file = fopen(path.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
    return path;
}

struct Kind {
    const char* name;
    std::string path;
    Accepts accepts;
    std::string error;  // empty: opened
    bool missing;
};

void PrintTo(const Kind& kind, std::ostream* out)
{
    *out << kind.name;
}

std::vector<Kind> kinds()
{
    const std::string folder = work_folder();
    std::vector<Kind> cases = {
        {"RegularFile", file_holding("rows.csv", "a,b\n"), Accepts::regular_file, "", false},
        {"RegularFileAsAStream", file_holding("rows.csv", "a,b\n"), Accepts::regular_file_or_stream, "", false},
        {"Folder", folder, Accepts::regular_file, "it is a folder, not a regular file", false},
        {"FolderAsAStream", folder, Accepts::regular_file_or_stream, "it is a folder, not a regular file or a pipe",
         false},
        {"Missing", folder + "/no-such-file", Accepts::regular_file, "", true},
    };
#ifdef _WIN32
    cases.push_back({"NullDevice", "NUL", Accepts::regular_file, "it is a character device, not a regular file", false});
#else
    const std::string fifo = folder + "/fifo";
    remove(fifo.c_str());
    mkfifo(fifo.c_str(), 0600);
    // No writer: a FIFO opened as it was expected to be a regular file
    // would wait here for ever.
    cases.push_back({"Fifo", fifo, Accepts::regular_file, "it is a FIFO (named pipe), not a regular file", false});
    cases.push_back({"EndlessDevice", "/dev/zero", Accepts::regular_file, "it is a character device, not a regular file",
                     false});
    cases.push_back({"EndlessDeviceAsAStream", "/dev/zero", Accepts::regular_file_or_stream,
                     "it is a character device, not a regular file or a pipe", false});
#endif
    return cases;
}

class EveryKind : public testing::TestWithParam<Kind> {};

TEST_P(EveryKind, IsTakenOrRefusedByName)
{
    const Kind& kind = GetParam();
    const OpenedFile opened = open_for_reading(kind.path, kind.accepts);
    EXPECT_EQ(opened.missing, kind.missing);
    if (kind.missing) {
        EXPECT_EQ(opened.stream, nullptr);
        EXPECT_FALSE(opened.error.empty());
    } else {
        EXPECT_EQ(opened.error, kind.error);
        EXPECT_EQ(opened.stream != nullptr, kind.error.empty());
    }
    if (opened.stream != nullptr) {
        EXPECT_EQ(opened.kind, FileKind::regular);
        EXPECT_EQ(opened.size, 4u);
        char bytes[8] = {};
        EXPECT_EQ(fread(bytes, 1, sizeof bytes, opened.stream), 4u);
        EXPECT_STREQ(bytes, "a,b\n");
        fclose(opened.stream);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, EveryKind, testing::ValuesIn(kinds()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadSmallFile, ReadsUpToItsBoundAndRefusesALargerFile)
{
    const std::string path = file_holding("sums", std::string(100, 'x'));
    EXPECT_EQ(read_small_file(path, 100).bytes, std::string(100, 'x'));
    const FileContents larger = read_small_file(path, 99);
    EXPECT_EQ(larger.error, "it is larger than 99 bytes");
    EXPECT_EQ(larger.bytes, "");
    EXPECT_TRUE(read_small_file(work_folder() + "/no-such-file", 100).missing);
    EXPECT_EQ(read_small_file(file_holding("empty", ""), 100).error, "");
}

#ifndef _WIN32
// /proc's files say they are empty and are not: the bound holds whatever
// the size said.
TEST(ReadSmallFile, BoundsAFileWhoseSizeSaysNothing)
{
    const FileContents whole = read_small_file("/proc/self/status", 1 << 20);
    EXPECT_EQ(whole.error, "");
    EXPECT_NE(whole.bytes.find("Name:"), std::string::npos);
    EXPECT_EQ(read_small_file("/proc/self/status", 10).error, "it is larger than 10 bytes");
    EXPECT_EQ(read_small_file("/dev/zero", 1 << 20).error, "it is a character device, not a regular file");
    // A regular file as good as endless: 8 bytes for each page of the
    // address space, hundreds of gigabytes.
    EXPECT_EQ(read_small_file("/proc/self/pagemap", 1 << 20).error, "it is larger than 1048576 bytes");
}
#endif

#ifndef _WIN32
// A terminal is a stream the table command reads: a line typed after the
// read began is read, not taken for an error (the open's O_NONBLOCK
// would make the read fail at once with EAGAIN).
TEST(OpenForReading, ATerminalIsReadAsItIsTyped)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const OpenedFile opened = open_for_reading(ptsname(master), Accepts::regular_file_or_stream);
    ASSERT_NE(opened.stream, nullptr) << opened.error;
    EXPECT_EQ(opened.kind, FileKind::terminal);
    std::thread typist([master] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(write(master, "a,b\n", 4), 4);
    });
    char line[16] = {};
    EXPECT_NE(fgets(line, sizeof line, opened.stream), nullptr);
    EXPECT_STREQ(line, "a,b\n");
    typist.join();
    EXPECT_EQ(open_for_reading(ptsname(master), Accepts::regular_file).error, "it is a terminal, not a regular file");
    fclose(opened.stream);
    close(master);
}
#endif

std::string blocks_of(const std::string& path, uint64_t max_bytes, std::string& error)
{
    std::string read;
    error = read_in_blocks(path, max_bytes, [&read](const void* block, size_t size) {
        read.append(static_cast<const char*>(block), size);
    });
    return read;
}

TEST(ReadInBlocks, GivesEveryByteOnceAndRefusesALargerFile)
{
    std::string bytes;
    for (int i = 0; i < 200000; ++i)
        bytes += static_cast<char>(i * 7);
    const std::string path = file_holding("module", bytes);
    std::string error;
    EXPECT_EQ(blocks_of(path, bytes.size(), error), bytes);
    EXPECT_EQ(error, "");
    EXPECT_EQ(blocks_of(path, bytes.size() - 1, error), "");
    EXPECT_EQ(error, "it is larger than 199999 bytes");
#ifndef _WIN32
    EXPECT_EQ(blocks_of("/dev/zero", 1 << 20, error), "");
    EXPECT_EQ(error, "it is a character device, not a regular file");
    // A file longer than its size said (/proc's): not read as if it ended there.
    blocks_of("/proc/self/status", 1 << 20, error);
    EXPECT_EQ(error, "it grew while it was read");
#endif
}

// A download folder no ANSI code page holds: every function finds the
// file by its UTF-8 name.  The files are made and checked with the
// system's own calls (wide on Windows), not with the functions tested.
TEST(UnicodeNames, EveryFunctionFindsTheFile)
{
    const std::string work = work_folder();
    const std::string folder = work + "/J\xC3\xBCrgen";
    const std::string inner = folder + "/\xD0\x97\xD0\xB0\xD0\xB3\xD1\x80\xD1\x83\xD0\xB7\xD0\xBA\xD0\xB8";
    const std::string path = inner + "/r\xC3\xA9sultats.txt";
#ifdef _WIN32
    const std::wstring wide_folder = std::wstring(work.begin(), work.end()) + L"/J\u00FCrgen";
    const std::wstring wide_inner = wide_folder + L"/\u0417\u0430\u0433\u0440\u0443\u0437\u043A\u0438";
    const std::wstring wide_path = wide_inner + L"/r\u00E9sultats.txt";
    _wmkdir(wide_folder.c_str());
    _wmkdir(wide_inner.c_str());
    FILE* made = _wfopen(wide_path.c_str(), L"wb");
#else
    mkdir(folder.c_str(), 0700);
    mkdir(inner.c_str(), 0700);
    FILE* made = fopen(path.c_str(), "wb");
#endif
    ASSERT_NE(made, nullptr);
    fputs("1 2 3\n", made);
    fclose(made);

    EXPECT_EQ(look_at(path).kind, FileKind::regular);
    EXPECT_EQ(look_at(path).size, 6u);
    EXPECT_EQ(look_at(inner).kind, FileKind::folder);
    const OpenedFile opened = open_for_reading(path, Accepts::regular_file);
    ASSERT_NE(opened.stream, nullptr) << opened.error;
    fclose(opened.stream);
    EXPECT_EQ(read_small_file(path, 100).bytes, "1 2 3\n");
    std::string error;
    EXPECT_EQ(blocks_of(path, 100, error), "1 2 3\n");
    EXPECT_EQ(error, "");

    const std::string written = inner + "/\xD0\xB8\xD1\x82\xD0\xBE\xD0\xB3.csv";
    FILE* output = open_for_writing(written);
    ASSERT_NE(output, nullptr);
    fputs("x\n", output);
    fclose(output);
#ifdef _WIN32
    FILE* back = _wfopen((wide_inner + L"/\u0438\u0442\u043E\u0433.csv").c_str(), L"rb");
#else
    FILE* back = fopen(written.c_str(), "rb");
#endif
    ASSERT_NE(back, nullptr);
    fclose(back);
    struct stat info;
    EXPECT_EQ(stat_path(written, &info), 0);
    EXPECT_EQ(remove_file(written), 0);
    EXPECT_EQ(look_at(written).kind, FileKind::missing);
}

}  // namespace
}  // namespace hostkit
