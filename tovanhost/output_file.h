// Where the table goes: standard output, or a named file written as a
// temporary file beside it and renamed into place only when the run has
// written it whole, so that a failed or interrupted run never leaves a
// half-written file that looks complete.  The file put in place keeps
// what the old one had but its contents: its permissions, its owner and
// group where the user may set them, its extended attributes and access
// control list (on Windows its security descriptor), and a symbolic link
// naming it (the link's target is replaced).  It is on the disk before
// the rename, and the rename is on the disk before commit() returns.  On
// Linux the temporary file has no name until it is complete (O_TMPFILE),
// where the file system allows, so that even a killed run leaves nothing
// behind; a signal that ends the run removes a named one.  On Windows
// the temporary file is marked for deletion until it is complete, so
// that the system removes it however the run ends (Ctrl+C, the console
// closed, the process killed, a crash).
//
// A file the user may not write (read-only for its owner, as the shell's
// `>` would refuse it; on Windows the read-only attribute, or a file
// another program holds open) is refused and left as it is.  A path that
// names a descriptor (/dev/stdout, /dev/stderr, /dev/fd/N), a device or
// a pipe (/dev/null, a FIFO; on Windows NUL, CON) is written directly.
#pragma once

#include <stdio.h>

#include <functional>
#include <string>
#include <string_view>

namespace tovanhost {

class OutputFile {
public:
    enum class Temporary { unnamed_where_possible, named };
    // How the file and then its folder are put on the disk: a test may
    // watch when.  Each returns false, with errno set, when that fails.
    struct DiskSync {
        std::function<bool(int fd)> file;
        std::function<bool(const std::string& folder)> folder;
    };
    // The system's own (fsync; _commit on Windows, which has no folder's).
    static DiskSync system_sync();

    // Standard output when `path` is empty.  Check ok() afterwards.
    // Temporary::named gives the temporary file a name from the start, as
    // where the system has no unnamed files.
    explicit OutputFile(const std::string& path, Temporary temporary = Temporary::unnamed_where_possible,
                        DiskSync sync = system_sync());
    ~OutputFile();  // without commit(): the temporary file is removed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool ok() const { return error_.empty(); }
    // Why it could not be opened, written or renamed.
    const std::string& error() const { return error_; }
    // The write failed because the reader is gone (a closed pipe).
    bool reader_gone() const { return reader_gone_; }

    // False, with error() set, when the bytes could not be written.
    bool write(std::string_view bytes);
    // Flushes; renames the temporary file into place.  False, with
    // error() set, when that fails.
    bool commit();
    bool is_terminal() const;

private:
    void open_directly(int descriptor);
    bool create_temporary(Temporary temporary);
    void fail(const std::string& what, const std::string& reason);
    bool make_lasting();
    bool put_in_place();

    std::string path_;
    std::string target_;     // path_ with symbolic links followed; empty when written directly
    std::string temporary_;  // the temporary file's name, once it has one
    bool unnamed_ = false;   // the temporary file has no name yet
    bool replaces_ = false;  // a file is there to be replaced
    FILE* file_ = nullptr;
    DiskSync sync_;
    std::string error_;
    bool reader_gone_ = false;
    bool committed_ = false;
};

// Opens the null device on each of descriptors 0, 1 and 2 that is
// closed, so that no file the program opens later becomes standard input,
// output or error (where messages would land in a user's CSV).
void open_missing_standard_descriptors();

}  // namespace tovanhost
