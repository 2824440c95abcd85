// The output file: what the file put in place keeps of the one it
// replaces, and what a run that ends early leaves behind, for a
// temporary file with a name from the start and one named when complete.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <dirent.h>
#include <unistd.h>
#endif

#include "tovanhost/output_file.h"

namespace tovanhost {
namespace {

#ifndef _WIN32

using Temporary = OutputFile::Temporary;

// A folder of the running test's own, emptied: the tests run at once.
std::string fresh_folder()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("output_file_") + test->test_suite_name() + "_" + test->name();
    for (char& c : name)
        if (c == '/')
            c = '_';
    const std::string folder = std::string(OUTPUT_FILE_TEST_WORK) + "/" + name;
    const std::string remove = "rm -rf '" + folder + "'";
    EXPECT_EQ(system(remove.c_str()), 0);
    EXPECT_EQ(mkdir(folder.c_str(), 0755), 0);
    return folder;
}

std::string contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string& path, const std::string& text, mode_t mode)
{
    std::ofstream(path, std::ios::binary) << text;
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

std::vector<std::string> names_in(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    while (const dirent* entry = readdir(dir))
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
            names.push_back(entry->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

mode_t mode_of(const std::string& path)
{
    struct stat info;
    EXPECT_EQ(stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

bool write_whole(const std::string& path, Temporary temporary, const std::string& text)
{
    OutputFile output(path, temporary);
    return output.ok() && output.write(text) && output.commit();
}

class OutputFileKind : public ::testing::TestWithParam<Temporary> {};

}  // namespace

void PrintTo(OutputFile::Temporary temporary, std::ostream* out)
{
    *out << (temporary == OutputFile::Temporary::named ? "named" : "unnamed where possible");
}

namespace {

// The permissions of the file replaced, whatever they were; a new file
// gets those of any new file (0666 less the umask).
TEST_P(OutputFileKind, KeepsThePermissionsOfTheFileItReplaces)
{
    const std::string folder = fresh_folder();
    const mode_t mask = umask(022);
    struct Case {
        mode_t old_mode;  // 0: no file before
        mode_t expected;
    };
    for (const Case& c : {Case{0, 0644}, Case{0600, 0600}, Case{0640, 0640}, Case{0755, 0755}, Case{0444, 0444}}) {
        const std::string path = folder + "/out" + std::to_string(c.old_mode) + ".csv";
        if (c.old_mode != 0)
            write_file(path, "old\n", c.old_mode);
        ASSERT_TRUE(write_whole(path, GetParam(), "new\n"));
        EXPECT_EQ(contents(path), "new\n");
        EXPECT_EQ(mode_of(path), c.expected) << "a file of mode " << std::oct << c.old_mode;
    }
    umask(mask);
}

// A symbolic link is followed, its target replaced and the link kept;
// relative, absolute, chained or naming a file that is not there yet.
TEST_P(OutputFileKind, ReplacesWhatALinkNamesAndKeepsTheLink)
{
    const std::string folder = fresh_folder();
    ASSERT_EQ(mkdir((folder + "/data").c_str(), 0755), 0);
    write_file(folder + "/data/target.csv", "old\n", 0600);
    ASSERT_EQ(symlink("data/target.csv", (folder + "/relative").c_str()), 0);
    ASSERT_EQ(symlink((folder + "/data/target.csv").c_str(), (folder + "/absolute").c_str()), 0);
    ASSERT_EQ(symlink("relative", (folder + "/chained").c_str()), 0);
    ASSERT_EQ(symlink("data/later.csv", (folder + "/dangling").c_str()), 0);
    for (const char* link : {"relative", "absolute", "chained", "dangling"}) {
        const std::string text = std::string("through ") + link + "\n";
        ASSERT_TRUE(write_whole(folder + "/" + link, GetParam(), text)) << link;
        struct stat info;
        ASSERT_EQ(lstat((folder + "/" + link).c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << link << " is no longer a link";
        EXPECT_EQ(contents(folder + "/" + link), text) << link;
    }
    EXPECT_EQ(mode_of(folder + "/data/target.csv"), 0600u);
    EXPECT_EQ(names_in(folder + "/data"), (std::vector<std::string>{"later.csv", "target.csv"}));
}

// A run that ends without commit() leaves the old file and nothing else.
TEST_P(OutputFileKind, LeavesTheOldFileWhenNotCommitted)
{
    const std::string folder = fresh_folder();
    write_file(folder + "/out.csv", "old\n", 0644);
    {
        OutputFile output(folder + "/out.csv", GetParam());
        ASSERT_TRUE(output.write("half"));
    }
    EXPECT_EQ(contents(folder + "/out.csv"), "old\n");
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"out.csv"});
}

// SIGINT, SIGTERM and SIGHUP end the run as they would, and the
// temporary file goes with it.
TEST_P(OutputFileKind, AnInterruptedRunLeavesNothingBehind)
{
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        const std::string folder = fresh_folder();
        write_file(folder + "/out.csv", "old\n", 0644);
        EXPECT_EXIT(
            {
                OutputFile output(folder + "/out.csv", GetParam());
                output.write("half");
                raise(signal_number);
            },
            ::testing::KilledBySignal(signal_number), "");
        EXPECT_EQ(contents(folder + "/out.csv"), "old\n");
        EXPECT_EQ(names_in(folder), std::vector<std::string>{"out.csv"}) << "signal " << signal_number;
    }
}

INSTANTIATE_TEST_SUITE_P(Temporaries, OutputFileKind, ::testing::Values(Temporary::unnamed_where_possible, Temporary::named),
                         [](const auto& info) {
                             return std::string(info.param == Temporary::named ? "Named" : "UnnamedUntilComplete");
                         });

// SIGKILL cannot be caught: only a file with no name leaves nothing.
TEST(OutputFile, AKilledRunLeavesNothingWhenTheTemporaryHasNoName)
{
    const std::string folder = fresh_folder();
    write_file(folder + "/out.csv", "old\n", 0644);
    EXPECT_EXIT(
        {
            OutputFile output(folder + "/out.csv");
            output.write("half");
            raise(SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_EQ(contents(folder + "/out.csv"), "old\n");
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"out.csv"});
}

#endif

}  // namespace
}  // namespace tovanhost
