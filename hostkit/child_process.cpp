#include "hostkit/child_process.h"

#include <stdio.h>
#include <string.h>

#include <chrono>

#ifdef _WIN32
#include <windows.h>

#include "hostkit/utf8_paths.h"
#else
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace hostkit {

namespace {

constexpr int kPollMilliseconds = 20;

}  // namespace

long long milliseconds_now()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

#ifdef _WIN32

namespace {

std::string exception_in_words(DWORD code)
{
    char hex[16];
    snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
    const char* words;
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: words = "an access violation"; break;
    case EXCEPTION_IN_PAGE_ERROR: words = "an in-page error"; break;
    case EXCEPTION_ILLEGAL_INSTRUCTION: words = "an illegal instruction"; break;
    case EXCEPTION_PRIV_INSTRUCTION: words = "a privileged instruction"; break;
    case EXCEPTION_INT_DIVIDE_BY_ZERO: words = "an integer division by zero"; break;
    case EXCEPTION_INT_OVERFLOW: words = "an integer overflow"; break;
    case EXCEPTION_STACK_OVERFLOW: words = "a stack overflow"; break;
    case EXCEPTION_BREAKPOINT: words = "a breakpoint"; break;
    case EXCEPTION_DATATYPE_MISALIGNMENT: words = "a misaligned access"; break;
    case 0xC0000409: words = "a stack buffer overrun"; break;
    default: return std::string("exception ") + hex;
    }
    return std::string(words) + " (exception " + hex + ")";
}

// One argument as the C runtime's command-line parser reads it back:
// in quotes, a quote escaped, and backslashes doubled where a quote
// follows them.
std::wstring quoted(const std::wstring& argument)
{
    std::wstring text = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        text.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        text += c;
    }
    text.append(2 * backslashes, L'\\');
    return text + L"\"";
}

LONG WINAPI end_with_exception_code(EXCEPTION_POINTERS* exception)
{
    TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void end_quietly_on_crash()
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(end_with_exception_code);
}

ChildEnd run_this_program_again(const std::vector<std::string>& arguments, const KeepWaiting& keep_waiting)
{
    ChildEnd end;
    std::wstring program(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
    if (length == 0 || length == program.size())
        return end;
    program.resize(length);
    std::wstring command = quoted(program);
    for (const std::string& argument : arguments)
        command += L" " + quoted(wide_text(argument));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &child))
        return end;
    CloseHandle(child.hThread);
    while (WaitForSingleObject(child.hProcess, kPollMilliseconds) == WAIT_TIMEOUT) {
        if (!keep_waiting()) {
            TerminateProcess(child.hProcess, 1);
            WaitForSingleObject(child.hProcess, INFINITE);
            CloseHandle(child.hProcess);
            end.how = ChildEnd::How::stopped;
            return end;
        }
    }
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hProcess);
    // An exit status of the C runtime's is small; an exception code has
    // its top bits set.
    if (code >= 0xC0000000 || code == EXCEPTION_BREAKPOINT) {
        end.how = ChildEnd::How::crashed;
        end.words = exception_in_words(code);
    } else {
        end.how = ChildEnd::How::exited;
        end.exit_status = static_cast<int>(code);
    }
    return end;
}

#else

namespace {

std::string signal_in_words(int signal_number)
{
    switch (signal_number) {
    case SIGSEGV: return "a segmentation fault (SIGSEGV)";
    case SIGBUS: return "a bus error (SIGBUS)";
    case SIGFPE: return "an arithmetic fault (SIGFPE)";
    case SIGILL: return "an illegal instruction (SIGILL)";
    case SIGABRT: return "an abort (SIGABRT)";
    case SIGTRAP: return "a trap (SIGTRAP)";
    case SIGSYS: return "a bad system call (SIGSYS)";
    default: return "signal " + std::to_string(signal_number) + " (" + strsignal(signal_number) + ")";
    }
}

// Until the child's end of the pipe closes (it holds the only other
// copy, so that is its exit) or the watchdog says stop; false then.
bool wait_for_end(int pipe_end, const KeepWaiting& keep_waiting)
{
    for (;;) {
        pollfd wait_for{pipe_end, POLLIN, 0};
        const int ready = poll(&wait_for, 1, kPollMilliseconds);
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return true;  // ended, or cannot wait: waitpid waits without a limit
        if (!keep_waiting())
            return false;
    }
}

// A fork and a pipe whose write end only the child holds: its end tells
// the parent when the child has ended.  The pipe is closed on exec, so
// that a child another thread starts meanwhile holds no copy.  The
// child's pid in the parent (with `read_end`), 0 in the child (with
// `write_end`), -1 when there is no child.
pid_t fork_with_pipe(int& read_end, int& write_end)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    const pid_t child = fork();
    if (child < 0) {
        close(ends[0]);
        close(ends[1]);
        return -1;
    }
    close(child == 0 ? ends[0] : ends[1]);
    read_end = ends[0];
    write_end = ends[1];
    return child;
}

// The child's end: its exit status, the signal that ended it, or stopped
// (and killed) when the watchdog said so.  `pipe_end` is the read end of
// a pipe whose write end only the child holds.
ChildEnd wait_for_child(pid_t child, int pipe_end, const KeepWaiting& keep_waiting)
{
    ChildEnd end;
    const bool ended = wait_for_end(pipe_end, keep_waiting);
    close(pipe_end);
    if (!ended)
        kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!ended) {
        end.how = ChildEnd::How::stopped;
    } else if (WIFSIGNALED(status)) {
        end.how = ChildEnd::How::crashed;
        end.words = signal_in_words(WTERMSIG(status));
    } else {
        end.how = ChildEnd::How::exited;
        end.exit_status = WEXITSTATUS(status);
    }
    return end;
}

}  // namespace

ChildEnd run_in_fork(const std::function<int()>& work, const KeepWaiting& keep_waiting)
{
    int read_end, write_end;
    const pid_t child = fork_with_pipe(read_end, write_end);
    if (child < 0)
        return {};
    if (child == 0) {
        // A handler the program set would hide the crash from the parent.
        for (const int crash : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
            signal(crash, SIG_DFL);
        _exit(work());
    }
    return wait_for_child(child, read_end, keep_waiting);
}

ChildEnd run_this_program_again(const std::vector<std::string>& arguments, const KeepWaiting& keep_waiting)
{
    // All the child needs is made before the fork: a lock another thread
    // held then (the allocator's, say) stays held in the child for ever,
    // so between fork and exec it makes only async-signal-safe calls.
    static const char kThisProgram[] = "/proc/self/exe";
    std::vector<char*> argv{const_cast<char*>(kThisProgram)};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int read_end, write_end;
    const pid_t child = fork_with_pipe(read_end, write_end);
    if (child < 0)
        return {};
    if (child == 0) {
        if (fcntl(write_end, F_SETFD, 0) == 0)
            execv(kThisProgram, argv.data());
        _exit(127);
    }
    return wait_for_child(child, read_end, keep_waiting);  // exit status 127: not started
}

#endif

}  // namespace hostkit
