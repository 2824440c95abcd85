/*
 * Opens and reads the files users name, all through one path. open_for_reading opens a descriptor
 * first, without waiting unless the caller takes a FIFO. It then reads the kind from the open
 * descriptor, refuses kinds the caller does not accept, makes reads block again and wraps the
 * descriptor in a FILE. read_small_file and read_in_blocks build on it with a byte bound. The
 * platform steps (status, open, terminal test, close, fdopen) are private functions with Windows
 * wide-character and POSIX versions.
 */
#include "hostkit/user_files.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include <algorithm>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "hostkit/utf8_paths.h"

namespace hostkit {

namespace {

// stat's mode and size, 64 bits wide on every system.
struct Status {
    unsigned mode = 0;
    uint64_t size = 0;
};

FileKind kind_of(unsigned mode)
{
    // Kinds a platform does not define fall to other. A character device may later be reclassified
    // as a terminal by open_for_reading.
    switch (mode & S_IFMT) {
    case S_IFREG: return FileKind::regular;
    case S_IFDIR: return FileKind::folder;
#ifdef S_IFIFO
    case S_IFIFO: return FileKind::fifo;
#endif
#ifdef S_IFSOCK
    case S_IFSOCK: return FileKind::socket;
#endif
    case S_IFCHR: return FileKind::character_device;
#ifdef S_IFBLK
    case S_IFBLK: return FileKind::block_device;
#endif
    default: return FileKind::other;
    }
}

bool is_stream(FileKind kind)
{
    // These kinds are taken only under Accepts::regular_file_or_stream; devices and folders never
    // are.
    return kind == FileKind::fifo || kind == FileKind::socket || kind == FileKind::terminal;
}

std::string refusal(FileKind kind, Accepts accepts)
{
    // For example, "it is a folder, not a regular file or a pipe".
    return std::string("it is ") + kind_name(kind) +
           (accepts == Accepts::regular_file ? ", not a regular file" : ", not a regular file or a pipe");
}

#ifdef _WIN32

bool status_of_path(const std::string& path, Status& status)
{
    struct _stat64 info;
    if (_wstat64(wide_text(path).c_str(), &info) != 0)
        return false;
    status = {info.st_mode, static_cast<uint64_t>(info.st_size)};
    return true;
}

bool status_of_descriptor(int fd, Status& status)
{
    struct _stat64 info;
    if (_fstat64(fd, &info) != 0)
        return false;
    status = {info.st_mode, static_cast<uint64_t>(info.st_size)};
    return true;
}

// _isatty is true of every character device, NUL too: a console is
// what has a console mode.
bool is_terminal(int fd)
{
    DWORD mode;
    // GetConsoleMode succeeds only on a console handle, so NUL stays a character device.
    return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &mode) != 0;
}

// A folder cannot be opened here (EACCES): it is named by its status.
// Opening a pipe or a device does not wait; reading it might.
int open_descriptor(const std::string& path, Accepts)
{
    Status status;
    // The path's status is asked before opening, since opening a folder would fail with a less
    // telling error.
    if (status_of_path(path, status) && kind_of(status.mode) == FileKind::folder) {
        errno = EISDIR;
        return -1;
    }
    // _O_BINARY turns off CR LF translation, and _O_NOINHERIT keeps child processes from getting
    // the descriptor.
    return _wopen(wide_text(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

// Windows' reads wait as they are.
bool make_blocking(int)
{
    return true;
}

void close_descriptor(int fd)
{
    _close(fd);
}

FILE* stream_of(int fd)
{
    return _fdopen(fd, "rb");
}

#else

bool status_of_path(const std::string& path, Status& status)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return false;
    status = {info.st_mode, static_cast<uint64_t>(info.st_size)};
    return true;
}

bool status_of_descriptor(int fd, Status& status)
{
    struct stat info;
    if (fstat(fd, &info) != 0)
        return false;
    status = {info.st_mode, static_cast<uint64_t>(info.st_size)};
    return true;
}

bool is_terminal(int fd)
{
    return isatty(fd) != 0;
}

// A FIFO the caller takes is opened as the shell's < opens it, waiting
// for its writer (without one, a read would find its end at once);
// anything else with O_NONBLOCK, which never waits, so that a FIFO where
// a regular file was expected is refused, not waited on.
int open_descriptor(const std::string& path, Accepts accepts)
{
    struct stat info;
    // The open waits only when the caller accepts streams and the path is a FIFO.
    const bool waits =
        accepts == Accepts::regular_file_or_stream && stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
    // O_NOCTTY keeps a terminal from becoming the controlling terminal, and O_CLOEXEC closes the
    // descriptor across exec.
    return open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | (waits ? 0 : O_NONBLOCK));
}

// Reads wait for data again, as a reader expects.
bool make_blocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    // Clears only O_NONBLOCK and keeps the other status flags; it fails if either fcntl call
    // fails.
    return flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != -1;
}

void close_descriptor(int fd)
{
    close(fd);
}

FILE* stream_of(int fd)
{
    return fdopen(fd, "rb");
}

#endif

std::string larger_than(uint64_t max_bytes)
{
    return "it is larger than " + std::to_string(max_bytes) + " bytes";
}

// The open failed: a name no file has, or one whose kind explains it
// (a socket, a folder on Windows), or what the system said.
OpenedFile not_opened(const std::string& path, Accepts accepts, int error_number)
{
    OpenedFile opened;
    Status status;
    // ENOENT marks the file missing. For any other failure, a path that stats as a non-regular
    // kind is reported by that kind; otherwise the system's text is used.
    if (error_number != ENOENT && status_of_path(path, status) && kind_of(status.mode) != FileKind::regular) {
        opened.kind = kind_of(status.mode);
        opened.error = refusal(opened.kind, accepts);
        return opened;
    }
    opened.missing = error_number == ENOENT;
    opened.error = strerror(error_number);
    return opened;
}

}  // namespace

PathFacts look_at(const std::string& path)
{
    PathFacts facts;
    Status status;
    if (!status_of_path(path, status)) {
        facts.error_number = errno;
        return facts;
    }
    facts.kind = kind_of(status.mode);
    // Only a regular file's size is kept; other kinds report 0.
    facts.size = facts.kind == FileKind::regular ? status.size : 0;
    return facts;
}

const char* kind_name(FileKind kind)
{
    switch (kind) {
    case FileKind::missing: return "no file";
    case FileKind::regular: return "a regular file";
    case FileKind::folder: return "a folder";
    case FileKind::fifo: return "a FIFO (named pipe)";
    case FileKind::socket: return "a socket";
    case FileKind::terminal: return "a terminal";
    case FileKind::character_device: return "a character device";
    case FileKind::block_device: return "a block device";
    case FileKind::other: break;
    }
    return "a file of another kind";
}

OpenedFile open_for_reading(const std::string& path, Accepts accepts)
{
    // An empty name is reported as missing without asking the system.
    if (path.empty()) {
        OpenedFile opened;
        opened.missing = true;
        opened.error = strerror(ENOENT);
        return opened;
    }
    const int fd = open_descriptor(path, accepts);
    if (fd < 0)
        return not_opened(path, accepts, errno);
    OpenedFile opened;
    Status status;
    if (!status_of_descriptor(fd, status)) {
        // errno is saved before close_descriptor, which could change it.
        const int error_number = errno;
        close_descriptor(fd);
        opened.error = strerror(error_number);
        return opened;
    }
    opened.kind = kind_of(status.mode);
    // A character device that is a terminal is classed as terminal, so that it counts as a stream.
    if (opened.kind == FileKind::character_device && is_terminal(fd))
        opened.kind = FileKind::terminal;
    const bool taken =
        opened.kind == FileKind::regular || (accepts == Accepts::regular_file_or_stream && is_stream(opened.kind));
    if (!taken) {
        close_descriptor(fd);
        opened.error = refusal(opened.kind, accepts);
        return opened;
    }
    opened.size = opened.kind == FileKind::regular ? status.size : 0;
    FILE* stream = make_blocking(fd) ? stream_of(fd) : nullptr;
    if (stream == nullptr) {
        // The error falls back to EIO when errno is 0, so the message always names a cause.
        const int error_number = errno != 0 ? errno : EIO;
        close_descriptor(fd);
        opened.error = strerror(error_number);
        return opened;
    }
    opened.stream = stream;
    return opened;
}

FileContents read_small_file(const std::string& path, uint64_t max_bytes)
{
    FileContents contents;
    const OpenedFile opened = open_for_reading(path, Accepts::regular_file);
    contents.missing = opened.missing;
    contents.error = opened.error;
    if (opened.stream == nullptr)
        return contents;
    // The size refuses a larger file unread; it is not the bound, as
    // files such as /proc's say 0.
    if (opened.size > max_bytes) {
        contents.error = larger_than(max_bytes);
    } else {
        // Block by block until past the bound, whatever the size said.
        char block[65536];
        // got starts at 1 so the loop is entered. With max_bytes 100, a 100-byte file reads 100
        // bytes, then 0, and is accepted. A 101-byte file passes 100 after its first block and is
        // refused, so reading never goes much past the bound.
        for (size_t got = 1; got > 0 && contents.bytes.size() <= max_bytes;) {
            got = fread(block, 1, sizeof block, opened.stream);
            contents.bytes.append(block, got);
        }
        if (ferror(opened.stream))
            contents.error = "cannot read it";
        else if (contents.bytes.size() > max_bytes)
            contents.error = larger_than(max_bytes);
    }
    fclose(opened.stream);
    // Any error empties bytes, so a caller never sees a partial file.
    if (!contents.ok())
        contents.bytes.clear();
    return contents;
}

std::string read_in_blocks(const std::string& path, uint64_t max_bytes,
                           const std::function<void(const void* block, size_t size)>& take)
{
    const OpenedFile opened = open_for_reading(path, Accepts::regular_file);
    if (opened.stream == nullptr)
        return opened.error;
    if (opened.size > max_bytes) {
        fclose(opened.stream);
        return larger_than(max_bytes);
    }
    char block[65536];
    // Exactly the size seen at open is read, each fread asking for no more than what is left.
    uint64_t left = opened.size;
    std::string error;
    while (left > 0) {
        const size_t got = fread(block, 1, static_cast<size_t>(std::min<uint64_t>(left, sizeof block)), opened.stream);
        if (got == 0) {
            // A zero read before that size is reached is either a read error or a file that
            // shrank.
            error = ferror(opened.stream) ? "cannot read it" : "it became shorter while it was read";
            break;
        }
        take(block, got);
        left -= got;
    }
    // One more byte after the expected end means the file grew.
    if (error.empty() && fread(block, 1, 1, opened.stream) != 0)
        error = "it grew while it was read";
    fclose(opened.stream);
    return error;
}

#ifdef _WIN32

FILE* open_for_writing(const std::string& path)
{
    return _wfopen(wide_text(path).c_str(), L"wb");
}

int stat_path(const std::string& path, struct stat* info)
{
    struct _stat64 wide_info;
    const int result = _wstat64(wide_text(path).c_str(), &wide_info);
    if (result == 0) {
        *info = {};
        info->st_mode = wide_info.st_mode;
        // Sizes above 0x7FFFFFFF are capped at that value, the most this st_size field is given.
        info->st_size = wide_info.st_size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<_off_t>(wide_info.st_size);
        info->st_mtime = static_cast<decltype(info->st_mtime)>(wide_info.st_mtime);
    }
    return result;
}

int remove_file(const std::string& path)
{
    return _wremove(wide_text(path).c_str());
}

#else

FILE* open_for_writing(const std::string& path)
{
    return fopen(path.c_str(), "wb");
}

int stat_path(const std::string& path, struct stat* info)
{
    return stat(path.c_str(), info);
}

int remove_file(const std::string& path)
{
    return remove(path.c_str());
}

#endif

}  // namespace hostkit
