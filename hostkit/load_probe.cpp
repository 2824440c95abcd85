#include "hostkit/load_probe.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "hostkit/host_context.h"
#include "hostkit/load_error.h"
#include "hostkit/loaded_module.h"
#include "hostkit/module_image.h"

#ifdef _WIN32
#include <windows.h>

#include "hostkit/utf8_paths.h"
#else
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif

namespace hostkit {

namespace {

// The child's exit status when the module was refused with a LoadError:
// not 1, which a module's own exit(1) or the C runtime could give.
constexpr int kRefusedStatus = 90;

// The module loaded and let go, as a host does it; the status to end
// the probe with.
int load_here(const std::string& path)
{
    try {
        HostContext context;
        const LoadedModule module(path, context);
    } catch (const LoadError&) {
        return kRefusedStatus;
    } catch (...) {
        // The load here throws the same, and says it.
        return kRefusedStatus;
    }
    return 0;
}

std::string probe_ended(const std::string& how)
{
    return damaged("loading it in a process of its own " + how);
}

std::string not_finished(unsigned timeout_seconds)
{
    return probe_ended("did not finish within " + std::to_string(timeout_seconds) +
                   (timeout_seconds == 1 ? " second" : " seconds"));
}

#ifdef _WIN32

std::string exception_in_words(DWORD code)
{
    char hex[16];
    snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
    const char* words = nullptr;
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
    default:
        if (code < 0xC0000000)
            return "ended with exit status " + std::to_string(code);
        return std::string("ended with exception ") + hex;
    }
    return std::string("ended with ") + words + " (exception " + hex + ")";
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

// A crash in the child ends it with its exception code, quietly: no
// dialog box, no debugger started.
LONG WINAPI end_with_exception_code(EXCEPTION_POINTERS* exception)
{
    TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

std::string load_probe_problem(const std::string& path, unsigned timeout_seconds)
{
    std::wstring program(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
    if (length == 0 || length == program.size())
        return {};  // no probe to start: the load here is the only one, as before
    program.resize(length);
    std::wstring command = quoted(program) + L" " + wide_text(kLoadProbeOption) + L" " + quoted(wide_text(path));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &child))
        return {};
    CloseHandle(child.hThread);
    std::string problem;
    if (WaitForSingleObject(child.hProcess, timeout_seconds * 1000) != WAIT_OBJECT_0) {
        TerminateProcess(child.hProcess, 1);
        WaitForSingleObject(child.hProcess, INFINITE);
        problem = not_finished(timeout_seconds);
    } else {
        DWORD code = 0;
        GetExitCodeProcess(child.hProcess, &code);
        if (code != 0 && code != kRefusedStatus)
            problem = probe_ended(exception_in_words(code));
    }
    CloseHandle(child.hProcess);
    return problem;
}

int answer_load_probe(int argc, char** argv)
{
    if (argc != 3 || strcmp(argv[1], kLoadProbeOption) != 0)
        return -1;
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(end_with_exception_code);
    return load_here(argv[2]);
}

#else

std::string signal_in_words(int signal_number)
{
    const char* words;
    switch (signal_number) {
    case SIGSEGV: words = "a segmentation fault (SIGSEGV)"; break;
    case SIGBUS: words = "a bus error (SIGBUS)"; break;
    case SIGFPE: words = "an arithmetic fault (SIGFPE)"; break;
    case SIGILL: words = "an illegal instruction (SIGILL)"; break;
    case SIGABRT: words = "an abort (SIGABRT)"; break;
    case SIGTRAP: words = "a trap (SIGTRAP)"; break;
    case SIGSYS: words = "a bad system call (SIGSYS)"; break;
    default: return "signal " + std::to_string(signal_number) + " (" + strsignal(signal_number) + ")";
    }
    return words;
}

// In whole milliseconds: no floating-point operation may raise a flag
// that a command then shows (info) or compares (verify).
int64_t milliseconds_now()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Waits until the child's end of `pipe_end` closes (it holds the only
// other copy, so that is its exit) or `timeout_seconds` pass; false on
// the timeout.
bool child_ended(int pipe_end, unsigned timeout_seconds)
{
    const int64_t deadline = milliseconds_now() + int64_t{timeout_seconds} * 1000;
    for (;;) {
        const int64_t left = deadline - milliseconds_now();
        if (left <= 0)
            return false;
        pollfd wait_for{pipe_end, POLLIN, 0};
        const int ready = poll(&wait_for, 1, static_cast<int>(left) + 1);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return true;  // cannot wait: waitpid below waits without a limit
    }
}

}  // namespace

std::string load_probe_problem(const std::string& path, unsigned timeout_seconds)
{
    int ends[2];
    if (pipe(ends) != 0)
        return {};  // no probe: the load here is the only one, as before
    const pid_t child = fork();
    if (child < 0) {
        close(ends[0]);
        close(ends[1]);
        return {};
    }
    if (child == 0) {
        // A handler the program set would hide the crash from the parent.
        for (const int crash : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
            signal(crash, SIG_DFL);
        close(ends[0]);
        _exit(load_here(path));
    }
    close(ends[1]);
    const bool ended = child_ended(ends[0], timeout_seconds);
    close(ends[0]);
    if (!ended)
        kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!ended)
        return not_finished(timeout_seconds);
    if (WIFSIGNALED(status))
        return probe_ended("ended with " + signal_in_words(WTERMSIG(status)));
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != kRefusedStatus)
        return probe_ended("ended with exit status " + std::to_string(WEXITSTATUS(status)));
    return {};
}

int answer_load_probe(int, char**)
{
    return -1;  // the probe is a fork here
}

#endif

}  // namespace hostkit
