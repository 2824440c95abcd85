#include "tovanhost/output_file.h"

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <atomic>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <limits.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

#include "hostkit/path_names.h"
#include "hostkit/user_files.h"
#include "hostkit/utf8_paths.h"
#ifdef _WIN32
#include "hostkit/windows_error.h"
#endif

namespace tovanhost {

namespace {

// Names tried for the temporary file before giving up: each is the
// process's own, so another is taken only where an earlier process of the
// same number left one behind.
constexpr int kTemporaryNameAttempts = 100;
// The part of the target's name the temporary file's name starts with, at
// most: with its ".tmpPID-N" it stays within the 255 bytes (UTF-16 units
// on Windows) a name may have, however long the target's own.
constexpr size_t kTemporaryNameStem = 200;

std::string errno_text(int error_number)
{
    return strerror(error_number != 0 ? error_number : EIO);
}

// The folder of `path` as it is opened (to create a file in it, or to
// sync it): "." for a name alone, no separator at the end but for the root.
std::string folder_to_open(const std::string& path)
{
    const std::string folder = hostkit::folder_of(path);
    if (folder.empty())
        return ".";
    return folder.size() == 1 ? folder : folder.substr(0, folder.size() - 1);
}

// The temporary file's name for `attempt`: beside the target, its name
// cut, at a character's start, to kTemporaryNameStem bytes.
std::string temporary_name(const std::string& target, int attempt)
{
    const std::string folder = hostkit::folder_of(target);
    std::string stem = hostkit::file_name_of(target);
    if (stem.size() > kTemporaryNameStem) {
        size_t cut = kTemporaryNameStem;
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80)
            --cut;
        stem.resize(cut);
    }
#ifdef _WIN32
    const int process = _getpid();
#else
    const int process = static_cast<int>(getpid());
#endif
    return folder + stem + ".tmp" + std::to_string(process) + "-" + std::to_string(attempt);
}

// ---- the temporary file's name, for a signal that ends the run ----
//
// A fixed buffer, as a signal handler can use nothing else, armed only
// while it holds a whole name: a signal on any thread finds a name to
// remove or none.  The name is recorded before the file is created and
// cleared after it is renamed or removed, so that no moment leaves a
// file the handler does not know of.

char pending_temporary[4096];
std::atomic<bool> pending_armed{false};

bool arm(const std::string& name)
{
    pending_armed.store(false);
    if (name.size() >= sizeof pending_temporary)
        return false;
    memcpy(pending_temporary, name.c_str(), name.size() + 1);
    pending_armed.store(true);
    return true;
}

void disarm()
{
    pending_armed.store(false);
}

#ifndef _WIN32

static_assert(sizeof pending_temporary >= PATH_MAX, "a path the system takes fits");

void remove_and_die(int signal_number)
{
    if (pending_armed.load())
        unlink(pending_temporary);
    ::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// Every signal whose default ends the process and that can be caught,
// but for the faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL), which the
// sanitizers and debuggers take for themselves.
template <class Each>
void for_each_ending_signal(Each each)
{
    for (const int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM,
                                    SIGPROF, SIGXCPU, SIGXFSZ, SIGIO, SIGABRT, SIGSYS
#ifdef SIGPWR
                                    ,
                                    SIGPWR
#endif
#ifdef SIGSTKFLT
                                    ,
                                    SIGSTKFLT
#endif
         })
        each(signal_number);
#ifdef SIGRTMIN
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        each(signal_number);
#endif
}

// In place before the first temporary file exists; a signal the program
// was started ignoring (nohup's SIGHUP) stays ignored.
void watch_for_ending_signals()
{
    static bool watching = false;
    if (watching)
        return;
    watching = true;
    for_each_ending_signal([](int signal_number) {
        struct sigaction previous = {};
        if (sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
            return;
        struct sigaction action = {};
        action.sa_handler = remove_and_die;
        action.sa_flags = SA_RESTART;
        sigaction(signal_number, &action, nullptr);
    });
}

#endif

#ifdef _WIN32

// The temporary file carries the system's deletion mark from the moment
// it is created until it is complete, so that the system removes it
// when the process's handle closes however the run ends: Ctrl+C, the
// console closed, TerminateProcess, a crash.  The mark is cleared just
// before the file is closed and renamed into place.
bool set_deletion_mark(HANDLE handle, bool marked)
{
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = marked ? TRUE : FALSE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// For Ctrl+C, Ctrl+Break or the console closed between the mark's
// clearing and the rename.  It runs on a thread of its own and lets the
// next handler, the system's, end the process; at any other moment the
// file is still marked (the removal fails and the mark does it) or is
// renamed already.
BOOL WINAPI remove_on_console_end(DWORD)
{
    if (pending_armed.load())
        hostkit::remove_file(pending_temporary);
    return FALSE;
}

void watch_for_ending_signals()
{
    static const bool watching = SetConsoleCtrlHandler(remove_on_console_end, TRUE);
    (void)watching;
}

// Windows keeps its own rights on a file and its links are rare: the
// path is the target, as it always was there.
bool follow(const std::string& path, std::string& target)
{
    target = path;
    return true;
}

// Devices written directly: NUL, CON and any \\.\ name.
bool is_device_name(const std::string& path)
{
    auto same = [&](const char* name) { return _stricmp(path.c_str(), name) == 0; };
    return same("NUL") || same("CON") || path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0;
}

int descriptor_named(const std::string&)
{
    return -1;
}

// A new file of that name, marked for deletion, as a descriptor; -1
// with `taken` when a file of that name is there, and why.  Opened with
// the right to delete it, which the mark needs, and letting others
// delete it, so that the console handler can remove it while it is
// open; inherited by no child.
int open_new(const std::string& name, bool& taken, std::string& reason)
{
    const std::wstring wide = hostkit::wide_text(name);
    const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE | DELETE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        taken = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
        reason = hostkit::windows_error_text(code, name);
        return -1;
    }
    if (!set_deletion_mark(handle, true)) {
        reason = hostkit::windows_error_text(GetLastError(), name);
        CloseHandle(handle);
        hostkit::remove_file(name);
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        reason = errno_text(errno);
        CloseHandle(handle);
    }
    return fd;
}

bool is_in_use(DWORD code)
{
    return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || code == ERROR_USER_MAPPED_FILE;
}

const char* const kInUse = " is in use by another program: close it and run again";

// Why the existing file `target` may not be replaced, or nothing: the
// read-only attribute, as the shell's `>` refuses it, or another program
// holding it open without letting others write it (a spreadsheet).
std::string replace_problem(const std::string& target, const std::string& shown)
{
    const std::wstring wide = hostkit::wide_text(target);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return shown + " is read-only: it is left as it is";
    const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return {};
    }
    const DWORD code = GetLastError();
    if (is_in_use(code))
        return shown + kInUse;
    return "cannot write " + shown + ": " + hostkit::windows_error_text(code, target);
}

// A name as the system's calls take it whole: absolute, with its
// separators the system's own (ReplaceFileW takes no other).
std::wstring full_name(const std::string& path)
{
    const std::wstring wide = hostkit::wide_text(path);
    std::wstring full(GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr), L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0 || length >= full.size())
        return wide;
    full.resize(length);
    return full;
}

// The new file takes the old one's place, keeping the old one's security
// descriptor, attributes and times (ReplaceFileW); a new name is a move.
std::string rename_over(const std::string& from, const std::string& to, bool replaces, const std::string& shown)
{
    const std::wstring wide_from = full_name(from), wide_to = full_name(to);
    if (replaces && ReplaceFileW(wide_to.c_str(), wide_from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                                 nullptr, nullptr))
        return {};
    if ((!replaces || GetLastError() == ERROR_FILE_NOT_FOUND) &&
        MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    const DWORD code = GetLastError();
    if (is_in_use(code))
        return shown + kInUse;
    return "cannot put the output in place as " + shown + ": " + hostkit::windows_error_text(code, to);
}

#else

bool is_device_name(const std::string&)
{
    return false;
}

// The descriptor a name stands for: /dev/stdout, /dev/stderr, /dev/fd/N
// and /proc/self/fd/N, written through the descriptor itself, so that
// what the shell has written there stays (opening the name would empty a
// file, and a pipe's name cannot be followed); -1 for other names.
int descriptor_named(const std::string& path)
{
    if (path == "/dev/stdout")
        return 1;
    if (path == "/dev/stderr")
        return 2;
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        const size_t length = strlen(prefix);
        if (path.compare(0, length, prefix) != 0)
            continue;
        const std::string number = path.substr(length);
        if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos)
            return -1;
        return std::stoi(number);
    }
    return -1;
}

// The file a path ends at once every symbolic link on the way is
// followed, whether or not it exists yet: -o link.csv replaces the file
// the link names and keeps the link.  False, with errno set, for a loop
// of links (ELOOP), a link that cannot be read, or a name too long.
bool follow(const std::string& path, std::string& target)
{
    target = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat info;
        if (lstat(target.c_str(), &info) != 0)
            return errno == ENOENT;  // a new file, or a name the system refuses (ENAMETOOLONG)
        if (!S_ISLNK(info.st_mode))
            return true;
        std::string link(static_cast<size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1, '\0');
        const ssize_t length = readlink(target.c_str(), link.data(), link.size());
        if (length < 0)
            return false;
        if (static_cast<size_t>(length) >= link.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        link.resize(static_cast<size_t>(length));
        target = link[0] == '/' ? link : hostkit::folder_of(target) + link;
    }
    errno = ELOOP;
    return false;
}

// A new file of that name; -1 with `taken` when a file of that name is
// there, and why.
int open_new(const std::string& name, bool& taken, std::string& reason)
{
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    taken = fd < 0 && errno == EEXIST;
    reason = errno_text(errno);
    return fd;
}

// A file in `folder` with no name, given one by link_unnamed() once it is
// complete; -1 where the system or the file system has none, or where
// /proc, through which it is named, is not there.
int create_unnamed(const std::string& folder)
{
#ifdef O_TMPFILE
    const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (access(self.c_str(), F_OK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
#else
    (void)folder;
    return -1;
#endif
}

bool link_unnamed(int fd, const std::string& name)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Why the existing file may not be replaced, or nothing.  As the shell's
// `>` would: a file its owner may not write is refused even to root,
// whom the system lets write anything, so that a file the user made
// read-only to keep it is kept.
std::string replace_problem(const std::string& target, const struct stat& info, const std::string& shown)
{
    if ((info.st_mode & S_IWUSR) == 0 || faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return shown + " is read-only: it is left as it is";
    return {};
}

// The old file's extended attributes on the new one, its access control
// list among them (system.posix_acl_access, set after the mode, whose
// group bits it holds as its mask).  The new file is on the old one's
// file system and the user's own (or root's), so that each can be set
// but those only the system may (security.* under some modules), which
// are left as the system gives them.
void copy_attributes(const std::string& from, int to)
{
    std::string names(256, '\0');
    ssize_t length;
    while ((length = listxattr(from.c_str(), names.data(), names.size())) < 0 && errno == ERANGE)
        names.resize(names.size() * 4);
    std::string value;
    for (size_t at = 0; length > 0 && at < static_cast<size_t>(length); at += strlen(names.c_str() + at) + 1) {
        const char* name = names.c_str() + at;
        ssize_t size = getxattr(from.c_str(), name, nullptr, 0);
        if (size < 0)
            continue;
        value.resize(static_cast<size_t>(size));
        size = getxattr(from.c_str(), name, value.data(), value.size());
        if (size >= 0)
            fsetxattr(to, name, value.data(), static_cast<size_t>(size), 0);
    }
}

// The new file takes on the old one's owner, group, permissions and
// extended attributes; a user who may not give the file its owner may
// still give it a group of their own.  Without an old file, the
// permissions a new file gets.
void take_on(int fd, const std::string& target, const struct stat* old)
{
    if (old == nullptr) {
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
        return;
    }
    if (fchown(fd, old->st_uid, old->st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), old->st_gid) != 0) {
        // Neither: the file stays the user's, in their group.
    }
    fchmod(fd, old->st_mode & 07777);
    copy_attributes(target, fd);
}

std::string rename_over(const std::string& from, const std::string& to, bool, const std::string& shown)
{
    if (rename(from.c_str(), to.c_str()) == 0)
        return {};
    return "cannot put the output in place as " + shown + ": " + errno_text(errno);
}

#endif

}  // namespace

OutputFile::DiskSync OutputFile::system_sync()
{
#ifdef _WIN32
    return {[](int fd) { return _commit(fd) == 0; }, [](const std::string&) { return true; }};
#else
    // A file system that cannot sync a folder (EINVAL) has nothing to sync.
    return {[](int fd) { return fsync(fd) == 0; },
            [](const std::string& folder) {
                const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (fd < 0)
                    return true;
                const bool synced = fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
                const int error_number = errno;
                close(fd);
                errno = error_number;
                return synced;
            }};
#endif
}

OutputFile::OutputFile(const std::string& path, Temporary temporary, DiskSync sync)
    : path_(path), sync_(std::move(sync))
{
    if (path_.empty()) {
        file_ = stdout;
#ifdef _WIN32
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        return;
    }
    if (const int descriptor = descriptor_named(path_); descriptor >= 0) {
        open_directly(descriptor);
        return;
    }
    std::string target;
    if (!follow(path_, target)) {
        error_ = "cannot write " + path_ + ": " + errno_text(errno);
        return;
    }
    // A device, a pipe or a terminal (/dev/full, a FIFO, NUL) is written
    // as it is: it cannot be half-written as a file can, and it must not be
    // replaced by one.
    struct stat info;
    const bool exists = hostkit::stat_path(target, &info) == 0;
    if (is_device_name(path_) || (exists && (info.st_mode & S_IFMT) != S_IFREG)) {
        open_directly(-1);
        return;
    }
    target_ = target;
    replaces_ = exists;
    if (exists) {
#ifdef _WIN32
        error_ = replace_problem(target_, path_);
#else
        error_ = replace_problem(target_, info, path_);
#endif
        if (!ok())
            return;
    }
    if (!create_temporary(temporary))
        return;
#ifndef _WIN32
    take_on(fileno(file_), target_, exists ? &info : nullptr);
#endif
}

// The descriptor given, or the path opened as it is when -1.
void OutputFile::open_directly(int descriptor)
{
    errno = 0;
#ifdef _WIN32
    (void)descriptor;
    file_ = hostkit::open_for_writing(path_);
#else
    if (descriptor >= 0) {
        const int copy = dup(descriptor);
        file_ = copy >= 0 ? fdopen(copy, "wb") : nullptr;
        if (file_ == nullptr && copy >= 0)
            close(copy);
    } else {
        file_ = hostkit::open_for_writing(path_);
    }
#endif
    if (file_ == nullptr)
        error_ = "cannot open " + path_ + ": " + errno_text(errno);
}

// The temporary file beside the target, unnamed where it can be; its
// name, when it has one, recorded for a signal before the file exists.
bool OutputFile::create_temporary(Temporary temporary)
{
    watch_for_ending_signals();
    int fd = -1;
#ifndef _WIN32
    if (temporary == Temporary::unnamed_where_possible)
        fd = create_unnamed(folder_to_open(target_));
    unnamed_ = fd >= 0;
#else
    (void)temporary;
#endif
    std::string reason;
    for (int attempt = 0; fd < 0 && attempt < kTemporaryNameAttempts; ++attempt) {
        temporary_ = temporary_name(target_, attempt);
        bool taken = false;
        if (!arm(temporary_))
            reason = errno_text(ENAMETOOLONG);
        else
            fd = open_new(temporary_, taken, reason);
        if (fd < 0 && !taken)
            break;
    }
    if (fd >= 0) {
#ifdef _WIN32
        file_ = _fdopen(fd, "wb");
        if (file_ == nullptr)
            _close(fd);
#else
        file_ = fdopen(fd, "wb");
        if (file_ == nullptr)
            close(fd);
#endif
        reason = errno_text(errno);
    }
    if (file_ == nullptr) {
        if (fd >= 0 && !unnamed_)
            hostkit::remove_file(temporary_);
        disarm();
        temporary_.clear();
        unnamed_ = false;
        error_ = "cannot create a file beside " + path_ + ": " + reason;
        return false;
    }
    if (unnamed_)
        temporary_.clear();
    return true;
}

OutputFile::~OutputFile()
{
    if (file_ != nullptr && file_ != stdout)
        fclose(file_);
    if (!temporary_.empty() && !committed_) {
        hostkit::remove_file(temporary_);
        disarm();
    }
}

void OutputFile::fail(const std::string& what, const std::string& reason)
{
    if (!error_.empty() || reason.empty())
        return;
    error_ = what.empty() ? reason : what + ": " + reason;
}

bool OutputFile::write(std::string_view bytes)
{
    if (!ok())
        return false;
    errno = 0;
    if (fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        const int error_number = errno;
        reader_gone_ = error_number == EPIPE || (error_number == EINVAL && path_.empty());
        fail(path_.empty() ? "cannot write standard output" : "cannot write " + path_, errno_text(error_number));
        return false;
    }
    return true;
}

// The complete temporary file, on the disk, made to outlast the process:
// on Windows its deletion mark cleared; on Linux, when it has no name,
// given one beside the target, recorded for a signal before it exists.
bool OutputFile::make_lasting()
{
#ifdef _WIN32
    if (set_deletion_mark(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file_))), false))
        return true;
    fail("cannot put the output in place as " + path_, hostkit::windows_error_text(GetLastError(), temporary_));
    return false;
#else
    if (!unnamed_)
        return true;
    int error_number = ENAMETOOLONG;
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        const std::string name = temporary_name(target_, attempt);
        errno = ENAMETOOLONG;
        if (arm(name) && link_unnamed(fileno(file_), name)) {
            temporary_ = name;
            return true;
        }
        error_number = errno;
        disarm();
        if (error_number != EEXIST)
            break;
    }
    fail("cannot put the output in place as " + path_, errno_text(error_number));
    return false;
#endif
}

// The complete temporary file renamed over the target, and the folder,
// which holds the rename, put on the disk.
bool OutputFile::put_in_place()
{
    fail("", rename_over(temporary_, target_, replaces_, path_));
    if (!ok())
        return false;
    committed_ = true;
    disarm();
    if (!sync_.folder(folder_to_open(target_))) {
        fail("cannot write the folder of " + path_ + " to the disk", errno_text(errno));
        return false;
    }
    return true;
}

bool OutputFile::commit()
{
    if (!ok())
        return false;
    const std::string name = path_.empty() ? "standard output" : path_;
    errno = 0;
    if (fflush(file_) != 0 || ferror(file_)) {
        fail("cannot write " + name, errno_text(errno));
        return false;
    }
    if (path_.empty())
        return true;
    const bool direct = target_.empty();
    if (!direct && !sync_.file(fileno(file_))) {
        fail("cannot write " + name + " to the disk", errno_text(errno));
        return false;
    }
    if (!direct && !make_lasting())
        return false;
    // Closed before the rename: Windows renames no open file.
    FILE* file = file_;
    file_ = nullptr;
    if (fclose(file) != 0) {
        fail("cannot write " + name, errno_text(errno));
        return false;
    }
    return direct || put_in_place();
}

bool OutputFile::is_terminal() const
{
#ifdef _WIN32
    return file_ != nullptr && _isatty(_fileno(file_));
#else
    return file_ != nullptr && isatty(fileno(file_));
#endif
}

// Each opened the other way round (standard input for writing, output
// and error for reading): a read or write through it fails as it would
// on the closed descriptor (EBADF), so that the user still hears of it.
void open_missing_standard_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
#ifdef _WIN32
        if (_get_osfhandle(fd) != -1)
            continue;
        const int null = _wopen(L"NUL", fd == 0 ? _O_WRONLY : _O_RDONLY);
        if (null >= 0 && null != fd) {
            _dup2(null, fd);
            _close(null);
        }
#else
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int null = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
#endif
    }
}

}  // namespace tovanhost
