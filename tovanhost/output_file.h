// Where the table goes: standard output, or a named file written as a
// temporary file beside it and renamed into place only when the run has
// written it whole, so that a failed or interrupted run never leaves a
// half-written file that looks complete.  A path that names a device or
// a pipe (/dev/full, /dev/stdout) is written directly.
#pragma once

#include <stdio.h>

#include <string>
#include <string_view>

namespace tovanhost {

class OutputFile {
public:
    // Standard output when `path` is empty.  Check ok() afterwards.
    explicit OutputFile(const std::string& path);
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

    std::string path_;
    std::string temporary_;
    FILE* file_ = nullptr;
    std::string error_;
    bool reader_gone_ = false;
    bool committed_ = false;
};

}  // namespace tovanhost
