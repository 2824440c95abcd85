// Where the table goes: standard output, or a named file written as a
// temporary file beside it and renamed into place only when the run has
// written it whole, so that a failed or interrupted run never leaves a
// half-written file that looks complete.  The file put in place keeps
// what the old one had but its contents: its permissions, its owner and
// group where the user may set them, and a symbolic link naming it (the
// link's target is replaced).  It is on the disk before the rename, and
// the rename is on the disk before commit() returns.  On Linux the
// temporary file has no name until it is complete (O_TMPFILE), where the
// file system allows, so that even a killed run leaves nothing behind.
// A path that names a device or a pipe (/dev/full, /dev/stdout) is
// written directly.
#pragma once

#include <stdio.h>

#include <string>
#include <string_view>

namespace tovanhost {

class OutputFile {
public:
    enum class Temporary { unnamed_where_possible, named };
    // Standard output when `path` is empty.  Check ok() afterwards.
    // Temporary::named gives the temporary file a name from the start, as
    // where the system has no unnamed files.
    explicit OutputFile(const std::string& path, Temporary temporary = Temporary::unnamed_where_possible);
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
    void fail(const std::string& what, int error_number);

    bool name_unnamed();

    std::string path_;
    std::string target_;     // path_ with symbolic links followed
    std::string temporary_;  // the temporary file's name, once it has one
    bool unnamed_ = false;   // the temporary file has no name yet
    FILE* file_ = nullptr;
    std::string error_;
    bool reader_gone_ = false;
    bool committed_ = false;
};

}  // namespace tovanhost
