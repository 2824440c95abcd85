#include "tovanhost/output_file.h"

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "hostkit/user_files.h"
#include "hostkit/utf8_paths.h"

namespace tovanhost {

namespace {

// The temporary file of the run, removed if a signal ends the run: a
// fixed buffer, as a signal handler can use nothing else.
char pending_temporary[4096];

#ifndef _WIN32
void remove_and_die(int signal_number)
{
    if (pending_temporary[0] != '\0')
        unlink(pending_temporary);
    ::signal(signal_number, SIG_DFL);
    raise(signal_number);
}
#endif

void watch_for_interruption(const std::string& temporary)
{
    if (temporary.size() >= sizeof pending_temporary)
        return;
    memcpy(pending_temporary, temporary.c_str(), temporary.size() + 1);
#ifndef _WIN32
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action = {};
        action.sa_handler = remove_and_die;
        sigaction(signal_number, &action, nullptr);
    }
#endif
}

void stop_watching()
{
    pending_temporary[0] = '\0';
}

#ifdef _WIN32

// Windows keeps its own rights on a file and its links are rare: the
// path is the target, as it always was there.
std::string followed(const std::string& path)
{
    return path;
}

int create_named(const std::string& path, std::string& temporary)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = path + ".tmp" + std::to_string(_getpid()) + "-" + std::to_string(attempt);
        const int fd = _wopen(hostkit::wide_text(temporary).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, 0666);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            break;
    }
    temporary.clear();
    return -1;
}

bool sync_file(int fd)
{
    return _commit(fd) == 0;
}

bool rename_over(const std::string& from, const std::string& to)
{
    return MoveFileExW(hostkit::wide_text(from).c_str(), hostkit::wide_text(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

#else

std::string folder_of(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// The file a path ends at once every symbolic link on the way is
// followed, whether or not it exists yet: -o link.csv replaces the file
// the link names and keeps the link.  A loop of links is left to the
// open that follows to report.
std::string followed(const std::string& path)
{
    std::string current = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat info;
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return current;
        std::string target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 4096) + 1, '\0');
        const ssize_t length = readlink(current.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<size_t>(length) >= target.size())
            return current;
        target.resize(static_cast<size_t>(length));
        current = target[0] == '/' ? target : folder_of(current) + "/" + target;
    }
    return current;
}

int create_named(const std::string& path, std::string& temporary)
{
    std::string pattern = path + ".tmpXXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd >= 0)
        temporary = pattern;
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

// A name beside `path` that no file has, for the moment the complete
// file is named before it is renamed over `path`.
std::string free_name_beside(const std::string& path)
{
    for (unsigned attempt = 0;; ++attempt) {
        std::string name = path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        struct stat info;
        if (lstat(name.c_str(), &info) != 0 && errno == ENOENT)
            return name;
    }
}

// The new file takes on the old one's owner, group and permissions; a
// user who may not give the file its owner may still give it a group of
// their own.  Without an old file, the permissions a new file gets.
void take_on(int fd, const struct stat* old)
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
}

bool sync_file(int fd)
{
    return fsync(fd) == 0;
}

bool rename_over(const std::string& from, const std::string& to)
{
    return rename(from.c_str(), to.c_str()) == 0;
}

// The rename itself on the disk: the folder's entry is synced too.  A
// file system that cannot sync a folder (EINVAL) has nothing to sync.
bool sync_folder(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return true;
    const bool synced = fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
    const int error_number = errno;
    close(fd);
    errno = error_number;
    return synced;
}

#endif

}  // namespace

OutputFile::OutputFile(const std::string& path, Temporary temporary) : path_(path)
{
    if (path_.empty()) {
        file_ = stdout;
#ifdef _WIN32
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        return;
    }
    target_ = followed(path_);
    errno = 0;
    // A device, a pipe or a terminal (/dev/full, /dev/stdout) is written
    // as it is: it cannot be half-written as a file can, and it must not be
    // replaced by one.
    struct stat info;
    const bool exists = hostkit::stat_path(target_, &info) == 0;
    if (exists && (info.st_mode & S_IFMT) != S_IFREG) {
        target_.clear();
        file_ = hostkit::open_for_writing(path_);
        if (file_ == nullptr)
            error_ = "cannot open " + path_ + ": " + strerror(errno != 0 ? errno : EIO);
        return;
    }
#ifdef _WIN32
    (void)temporary;
    const int fd = create_named(target_, temporary_);
#else
    int fd = temporary == Temporary::named ? -1 : create_unnamed(folder_of(target_));
    unnamed_ = fd >= 0;
    if (!unnamed_)
        fd = create_named(target_, temporary_);
    if (fd >= 0)
        take_on(fd, exists ? &info : nullptr);
#endif
    if (fd >= 0) {
#ifdef _WIN32
        file_ = _fdopen(fd, "wb");
#else
        file_ = fdopen(fd, "wb");
#endif
#ifdef _WIN32
        if (file_ == nullptr)
            _close(fd);
#else
        if (file_ == nullptr)
            close(fd);
#endif
    }
    if (file_ == nullptr) {
        const int error_number = errno != 0 ? errno : EIO;
        if (!temporary_.empty())
            hostkit::remove_file(temporary_);
        temporary_.clear();
        error_ = "cannot create a file beside " + path_ + ": " + strerror(error_number);
        return;
    }
    if (!temporary_.empty())
        watch_for_interruption(temporary_);
}

OutputFile::~OutputFile()
{
    if (file_ != nullptr && file_ != stdout)
        fclose(file_);
    if (!temporary_.empty() && !committed_) {
        hostkit::remove_file(temporary_);
        stop_watching();
    }
}

void OutputFile::fail(const std::string& what, int error_number)
{
    if (!error_.empty())
        return;
    reader_gone_ = error_number == EPIPE || (error_number == EINVAL && path_.empty());
    error_ = what + ": " + strerror(error_number != 0 ? error_number : EIO);
}

bool OutputFile::write(std::string_view bytes)
{
    if (!ok())
        return false;
    errno = 0;
    if (fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        fail(path_.empty() ? "cannot write standard output" : "cannot write " + path_, errno);
        return false;
    }
    return true;
}

// The unnamed temporary file, complete and on the disk, given a name
// beside the target.  SIGINT, SIGTERM and SIGHUP wait while it gets it,
// so that they find a name to remove or none.
bool OutputFile::name_unnamed()
{
#ifndef _WIN32
    sigset_t interruptions, previous;
    sigemptyset(&interruptions);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&interruptions, signal_number);
    sigprocmask(SIG_BLOCK, &interruptions, &previous);
    temporary_ = free_name_beside(target_);
    const bool named = link_unnamed(fileno(file_), temporary_);
    const int error_number = errno;
    if (named)
        watch_for_interruption(temporary_);
    else
        temporary_.clear();
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (!named) {
        fail("cannot put the output in place as " + path_, error_number);
        return false;
    }
#endif
    return true;
}

bool OutputFile::commit()
{
    if (!ok())
        return false;
    const std::string name = path_.empty() ? "standard output" : path_;
    errno = 0;
    if (fflush(file_) != 0 || ferror(file_)) {
        fail("cannot write " + name, errno);
        return false;
    }
    if (path_.empty())
        return true;
    const bool direct = target_.empty();  // a device or pipe, written directly
    if (!direct && !sync_file(fileno(file_))) {
        fail("cannot write " + name + " to the disk", errno);
        return false;
    }
    if (unnamed_ && !name_unnamed())
        return false;
    // Closed before the rename: Windows renames no open file.
    FILE* file = file_;
    file_ = nullptr;
    if (fclose(file) != 0) {
        fail("cannot write " + name, errno);
        return false;
    }
    if (direct)
        return true;
    if (!rename_over(temporary_, target_)) {
        fail("cannot put the output in place as " + path_, errno);
        return false;
    }
    committed_ = true;
    stop_watching();
#ifndef _WIN32
    if (!sync_folder(folder_of(target_))) {
        fail("cannot write the folder of " + path_ + " to the disk", errno);
        return false;
    }
#endif
    return true;
}

bool OutputFile::is_terminal() const
{
#ifdef _WIN32
    return file_ != nullptr && _isatty(_fileno(file_));
#else
    return file_ != nullptr && isatty(fileno(file_));
#endif
}

}  // namespace tovanhost
