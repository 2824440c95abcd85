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

#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#else
#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <future>
#include <thread>
#endif

#include "tovanhost/output_file.h"

namespace tovanhost {
namespace {

std::string contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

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
    for (const Case& c : {Case{0, 0644}, Case{0600, 0600}, Case{0640, 0640}, Case{0755, 0755}, Case{0200, 0200}}) {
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

// Every signal that ends a run and can be caught ends it as it would,
// and the temporary file goes with it.
TEST_P(OutputFileKind, AnInterruptedRunLeavesNothingBehind)
{
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                                    SIGPROF, SIGXCPU, SIGXFSZ, SIGABRT, static_cast<int>(SIGRTMIN)}) {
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

// A file its owner may not write is refused and left as it is, as the
// shell's `>` refuses it, even to root.
TEST_P(OutputFileKind, RefusesAFileItsOwnerMayNotWrite)
{
    const std::string folder = fresh_folder();
    for (const mode_t mode : {0444, 0400, 0555, 0066}) {
        const std::string path = folder + "/out.csv";
        write_file(path, "old\n", mode);
        {
            OutputFile output(path, GetParam());
            EXPECT_FALSE(output.ok()) << std::oct << mode;
            EXPECT_NE(output.error().find("out.csv is read-only"), std::string::npos) << output.error();
        }
        EXPECT_EQ(contents(path), "old\n");
        EXPECT_EQ(mode_of(path), mode);
        EXPECT_EQ(names_in(folder), std::vector<std::string>{"out.csv"});
        ASSERT_EQ(chmod(path.c_str(), 0600), 0);
        ASSERT_EQ(remove(path.c_str()), 0);
    }
}

// An access control list (user 4242 may read and write, the group and
// the mask only read) and an attribute of the user's, as they were.
TEST_P(OutputFileKind, KeepsTheAccessControlListAndExtendedAttributes)
{
    const std::string folder = fresh_folder();
    const std::string path = folder + "/out.csv";
    write_file(path, "old\n", 0640);
    struct Entry {
        uint16_t tag, permissions;
        uint32_t id;
    };
    const Entry entries[] = {{0x01, 6, ~0u}, {0x02, 6, 4242}, {0x04, 4, ~0u}, {0x10, 4, ~0u}, {0x20, 0, ~0u}};
    std::string acl("\x02\0\0\0", 4);
    acl.append(reinterpret_cast<const char*>(entries), sizeof entries);
    if (setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0 ||
        setxattr(path.c_str(), "user.origin", "kept", 4, 0) != 0)
        GTEST_SKIP() << "no access control lists or user attributes here: " << strerror(errno);
    ASSERT_TRUE(write_whole(path, GetParam(), "new\n"));
    char value[256];
    const ssize_t acl_size = getxattr(path.c_str(), "system.posix_acl_access", value, sizeof value);
    EXPECT_EQ(std::string(value, acl_size > 0 ? acl_size : 0), acl);
    const ssize_t origin_size = getxattr(path.c_str(), "user.origin", value, sizeof value);
    EXPECT_EQ(std::string(value, origin_size > 0 ? origin_size : 0), "kept");
    EXPECT_EQ(mode_of(path), 0640u);  // the mask, as the group's bits
}

// Root replacing another user's file gives the new one that user and group.
TEST_P(OutputFileKind, KeepsTheOwnerAndGroupOfAnotherUsersFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another user";
    const std::string folder = fresh_folder();
    const std::string path = folder + "/out.csv";
    write_file(path, "old\n", 0644);
    ASSERT_EQ(chown(path.c_str(), 4242, 4343), 0);
    ASSERT_TRUE(write_whole(path, GetParam(), "new\n"));
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 4242u);
    EXPECT_EQ(info.st_gid, 4343u);
}

// The file is on the disk while the old one is still in place, and the
// folder, which holds the rename, after.
TEST_P(OutputFileKind, SyncsTheFileBeforeTheRenameAndTheFolderAfter)
{
    const std::string folder = fresh_folder();
    const std::string path = folder + "/out.csv";
    write_file(path, "old\n", 0644);
    std::vector<std::string> steps;
    OutputFile::DiskSync sync{[&](int fd) {
                                  steps.push_back("file holding " + contents("/proc/self/fd/" + std::to_string(fd)) +
                                                  " while the target holds " + contents(path));
                                  return true;
                              },
                              [&](const std::string& synced) {
                                  steps.push_back("folder " + synced + " while the target holds " + contents(path));
                                  return true;
                              }};
    OutputFile output(path, GetParam(), sync);
    ASSERT_TRUE(output.write("new\n"));
    ASSERT_TRUE(output.commit());
    EXPECT_EQ(steps, (std::vector<std::string>{"file holding new\n while the target holds old\n",
                                               "folder " + folder + " while the target holds new\n"}));
}

// A name of up to the 255 bytes a name may have is written, its
// temporary file's name cut to fit; a longer one is an error at once.
TEST_P(OutputFileKind, NamesNearTheSystemsLimit)
{
    const std::string folder = fresh_folder();
    for (const size_t length : {200, 245, 255}) {
        const std::string name = std::string(length - 4, 'n') + ".csv";
        ASSERT_TRUE(write_whole(folder + "/" + name, GetParam(), "new\n")) << length;
        EXPECT_EQ(names_in(folder), std::vector<std::string>{name});
        ASSERT_EQ(remove((folder + "/" + name).c_str()), 0);
    }
    for (const std::string& path : {folder + "/" + std::string(256, 'n'), folder + std::string(3000, '/') + std::string(2000, 'n')}) {
        OutputFile output(path, GetParam());
        EXPECT_FALSE(output.ok());
        EXPECT_NE(output.error().find(strerror(ENAMETOOLONG)), std::string::npos) << output.error();
    }
    EXPECT_EQ(names_in(folder), std::vector<std::string>{});
}

// Links that name each other are an error, not a file put in their place.
TEST_P(OutputFileKind, ALoopOfLinksIsAnError)
{
    const std::string folder = fresh_folder();
    ASSERT_EQ(symlink("second", (folder + "/first").c_str()), 0);
    ASSERT_EQ(symlink("first", (folder + "/second").c_str()), 0);
    {
        OutputFile output(folder + "/first", GetParam());
        EXPECT_FALSE(output.ok());
        EXPECT_NE(output.error().find(strerror(ELOOP)), std::string::npos) << output.error();
    }
    struct stat info;
    ASSERT_EQ(lstat((folder + "/first").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"first", "second"}));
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

// A descriptor's name is written through the descriptor: after what the
// shell wrote there, into a pipe, and never replaced by a new file.
TEST(OutputFile, WritesADescriptorsNameThroughTheDescriptor)
{
    const std::string folder = fresh_folder();
    const std::string path = folder + "/shell.csv";
    for (const char* name : {"/dev/stdout", "/dev/stderr", "/dev/fd/", "/proc/self/fd/"}) {
        write_file(path, "shell\n", 0644);
        struct stat before, after;
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        const pid_t child = fork();
        if (child == 0) {
            // The shell's `>`: the descriptor at the end of what it wrote.
            int fd = open(path.c_str(), O_WRONLY);
            lseek(fd, 0, SEEK_END);
            if (strcmp(name, "/dev/stdout") == 0)
                fd = dup2(fd, 1);
            else if (strcmp(name, "/dev/stderr") == 0)
                fd = dup2(fd, 2);
            const std::string named = name[strlen(name) - 1] == '/' ? name + std::to_string(fd) : name;
            OutputFile output(named);
            _exit(output.write("new\n") && output.commit() ? 0 : 1);
        }
        int status = -1;
        waitpid(child, &status, 0);
        EXPECT_EQ(status, 0) << name;
        EXPECT_EQ(contents(path), "shell\nnew\n") << name;
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << name << ": the file was replaced";
        EXPECT_EQ(names_in(folder), std::vector<std::string>{"shell.csv"}) << name;
    }
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    {
        OutputFile output("/dev/fd/" + std::to_string(ends[1]));
        EXPECT_TRUE(output.write("new\n") && output.commit()) << output.error();
    }
    close(ends[1]);
    char text[16] = {};
    EXPECT_EQ(std::string(text, std::max<ssize_t>(read(ends[0], text, sizeof text), 0)), "new\n");
    close(ends[0]);
}

// A FIFO named by -o is written in place, for the process reading it.
TEST(OutputFile, WritesAFifoInPlaceForItsReader)
{
    const std::string folder = fresh_folder();
    const std::string fifo = folder + "/results";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // Held open for writing too while the reader starts and until the
    // output is done, so that the reader never waits on a FIFO that was
    // replaced instead of written.
    const int held = open(fifo.c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    std::promise<void> opened;
    std::string received;
    std::thread reader([&] {
        const int fd = open(fifo.c_str(), O_RDONLY);
        opened.set_value();
        char buffer[64];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0)
            received.append(buffer, n);
        close(fd);
    });
    opened.get_future().wait();
    {
        OutputFile output(fifo);
        EXPECT_TRUE(output.write("new\n") && output.commit()) << output.error();
    }
    close(held);
    reader.join();
    EXPECT_EQ(received, "new\n");
    struct stat info;
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"results"});
}

// A program started with standard input, output or error closed: what it
// opens later does not take their place, and each still fails as closed.
TEST(OutputFile, ClosedStandardDescriptorsTakeNothingTheProgramOpens)
{
    const std::string folder = fresh_folder();
    for (const int closed : {0, 1, 2}) {
        EXPECT_EXIT(
            {
                close(closed);
                open_missing_standard_descriptors();
                const int fd = open((folder + "/data.csv").c_str(), O_WRONLY | O_CREAT, 0644);
                char byte = 'x';
                const bool fails = closed == 0 ? read(0, &byte, 1) < 0 : write(closed, &byte, 1) < 0;
                _exit(fd > 2 && fails && errno == EBADF ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << "descriptor " << closed;
    }
}

#else

// The Windows cases: the read-only attribute, a file another program
// holds open, devices, a name near the limit, and a run that ends early.
std::string fresh_folder()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The build's folder, named as the build names it (/work/..., which
    // Wine takes as a folder of the current drive).
    const std::string folder = std::string(OUTPUT_FILE_TEST_WORK) + "/output_file_" + test->name();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

std::vector<std::string> names_in(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A file replaced in place, its name given as the build gives it
// (ReplaceFileW takes only a full name with the system's separators).
// Windows' ReplaceFileW keeps the old file's attributes and security
// descriptor; Wine's keeps neither, so that only the contents are seen.
TEST(OutputFile, ReplacesAFile)
{
    const std::string folder = fresh_folder();
    for (const std::string& path : {folder + "\\out.csv", folder + "/out.csv"}) {
        std::ofstream(path, std::ios::binary) << "old\n";
        {
            OutputFile output(path);
            ASSERT_TRUE(output.write("new\n") && output.commit()) << output.error();
        }
        EXPECT_EQ(contents(path), "new\n");
        EXPECT_EQ(names_in(folder), std::vector<std::string>{"out.csv"});
    }
}

TEST(OutputFile, RefusesAReadOnlyFile)
{
    const std::string folder = fresh_folder();
    const std::string path = folder + "\\out.csv";
    std::ofstream(path, std::ios::binary) << "old\n";
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    {
        OutputFile output(path);
        EXPECT_FALSE(output.ok());
        EXPECT_NE(output.error().find("out.csv is read-only"), std::string::npos) << output.error();
    }
    EXPECT_EQ(contents(path), "old\n");
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"out.csv"});
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(OutputFile, SaysAFileAnotherProgramHoldsIsInUse)
{
    const std::string folder = fresh_folder();
    const std::string path = folder + "\\out.csv";
    std::ofstream(path, std::ios::binary) << "old\n";
    // As a spreadsheet holds the file it shows: others may not write it.
    const HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    {
        OutputFile output(path);
        EXPECT_FALSE(output.ok());
        EXPECT_NE(output.error().find("out.csv is in use by another program: close it and run again"), std::string::npos)
            << output.error();
    }
    CloseHandle(held);
    EXPECT_EQ(contents(path), "old\n");
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"out.csv"});
}

// (CON, opened the same way, needs a console, which a test run has not.)
TEST(OutputFile, WritesDevicesDirectly)
{
    for (const char* device : {"NUL", "nul", "\\\\.\\NUL"}) {
        OutputFile output(device);
        EXPECT_TRUE(output.write("") && output.commit()) << device << ": " << output.error();
    }
}

TEST(OutputFile, WritesANameNearTheLimit)
{
    const std::string folder = fresh_folder();
    const std::string name = std::string(241, 'n') + ".csv";
    OutputFile output(folder + "\\" + name);
    ASSERT_TRUE(output.write("new\n") && output.commit()) << output.error();
    EXPECT_EQ(names_in(folder), std::vector<std::string>{name});
}

// How a Windows process may end before its output is complete: killed
// (Task Manager's End task), ended as the system's handler of Ctrl+C,
// Ctrl+Break and the console closed ends it, and crashed.
enum class Ending { terminated, exited, crashed };

std::string name_of(Ending ending)
{
    return ending == Ending::terminated ? "Terminated" : ending == Ending::exited ? "Exited" : "Crashed";
}

void PrintTo(Ending ending, std::ostream* out)
{
    *out << name_of(ending);
}

[[noreturn]] void end_process(Ending ending)
{
    switch (ending) {
    case Ending::terminated:
        TerminateProcess(GetCurrentProcess(), 7);
        break;
    case Ending::exited:
        ExitProcess(7);
    case Ending::crashed:
        SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
        RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
        break;
    }
    abort();
}

class OutputFileEnding : public ::testing::TestWithParam<Ending> {};

// However the process ends, nothing runs of the program's own: the
// system removes the temporary file, and the old file is as it was.
TEST_P(OutputFileEnding, ARunEndedEarlyLeavesNothingBehind)
{
    const std::string folder = fresh_folder();
    const std::string path = folder + "\\out.csv";
    std::ofstream(path, std::ios::binary) << "old\n";
    EXPECT_EXIT(
        {
            OutputFile output(path);
            if (output.ok() && output.write(std::string(1 << 20, 'x')) && names_in(folder).size() == 2)
                end_process(GetParam());
            _exit(1);
        },
        [](int status) { return status != 1; }, "");
    EXPECT_EQ(contents(path), "old\n");
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"out.csv"});
}

INSTANTIATE_TEST_SUITE_P(Endings, OutputFileEnding, ::testing::Values(Ending::terminated, Ending::exited, Ending::crashed),
                         [](const auto& info) { return name_of(info.param); });

// tovanhost itself, killed while it waits for input that never comes
// (a pipe held open): its -o file as it was, nothing beside it.
TEST(OutputFile, AKilledTovanhostLeavesNothingBehind)
{
    const std::string folder = fresh_folder();
    const std::string path = folder + "\\out.csv";
    std::ofstream(path, std::ios::binary) << "old\n";
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inherited, 0));
    SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = read_end;
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::wstring command = L"\"" + std::filesystem::path(TOVANHOST_PATH).wstring() + L"\" table --module \"" +
                           std::filesystem::path(TOVANMOD_PATH).wstring() + L"\" -o \"" +
                           std::filesystem::path(path).wstring() + L"\" -";
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        << GetLastError();
    CloseHandle(read_end);
    // Mid-run once its temporary file is there.
    for (int wait = 0; wait < 600 && names_in(folder).size() < 2; ++wait)
        Sleep(100);
    EXPECT_EQ(names_in(folder).size(), 2u) << "no temporary file seen";
    TerminateProcess(process.hProcess, 7);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(write_end);
    EXPECT_EQ(contents(path), "old\n");
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"out.csv"});
}

#endif

}  // namespace
}  // namespace tovanhost
