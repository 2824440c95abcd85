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
#include <sys/stat.h>
#include <unistd.h>
#endif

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

FILE* create_beside(const std::string& path, std::string& temporary)
{
#ifdef _WIN32
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = path + ".tmp" + std::to_string(_getpid()) + "-" + std::to_string(attempt);
        const int fd = _wopen(hostkit::wide_text(temporary).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, 0666);
        if (fd >= 0)
            return _fdopen(fd, "wb");
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
#else
    std::string pattern = path + ".tmpXXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0)
        return nullptr;
    temporary = pattern;
    // mkstemp makes the file for its owner alone; the result is an
    // ordinary file, with the permissions a new file gets.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    return fdopen(fd, "wb");
#endif
}

bool rename_over(const std::string& from, const std::string& to)
{
#ifdef _WIN32
    return MoveFileExW(hostkit::wide_text(from).c_str(), hostkit::wide_text(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return rename(from.c_str(), to.c_str()) == 0;
#endif
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path)
{
    if (path.empty()) {
        file_ = stdout;
#ifdef _WIN32
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        return;
    }
    errno = 0;
    // A device, a pipe or a terminal (/dev/full, /dev/stdout) is written
    // as it is: it cannot be half-written as a file can, and it must not be
    // replaced by one.
    struct stat info;
    if (hostkit::stat_path(path, &info) == 0 && (info.st_mode & S_IFMT) != S_IFREG) {
        file_ = hostkit::open_file(path, "wb");
        if (file_ == nullptr)
            error_ = "cannot open " + path + ": " + strerror(errno != 0 ? errno : EIO);
        return;
    }
    file_ = create_beside(path, temporary_);
    if (file_ == nullptr) {
        error_ = "cannot create a file beside " + path + ": " + strerror(errno != 0 ? errno : EIO);
        return;
    }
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
    FILE* file = file_;
    if (temporary_.empty()) {  // a device or pipe, written directly
        file_ = nullptr;
        if (fclose(file) != 0) {
            fail("cannot write " + name, errno);
            return false;
        }
        return true;
    }
    file_ = nullptr;
    if (fclose(file) != 0) {
        fail("cannot write " + name, errno);
        return false;
    }
    if (!rename_over(temporary_, path_)) {
        fail("cannot put the output in place as " + path_, errno);
        return false;
    }
    committed_ = true;
    stop_watching();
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
