// A streaming reader of comma-separated records as RFC 4180 describes
// them: fields may be quoted, a quote inside a quoted field is doubled,
// quoted fields may hold commas and line breaks; LF or CRLF ends a record.
// Memory stays bounded whatever the input: one record at a time, at most
// max_record_bytes of it kept.  A malformed record is returned with its
// error and reading goes on after it, at the end of its line.
#pragma once

#include <stddef.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace hostkit {

struct CsvRecord {
    std::vector<std::string> fields;
    unsigned long first_line = 0;  // 1-based line the record starts on
    unsigned long last_line = 0;   // later than first_line when a quoted field spans lines
    bool blank = false;            // an empty line
    std::string error;             // empty when the record is well-formed
};

class CsvReader {
public:
    static constexpr size_t kDefaultMaxRecordBytes = size_t{1} << 20;

    // Reads from `input`, which stays open and the caller's.
    explicit CsvReader(FILE* input, size_t max_record_bytes = kDefaultMaxRecordBytes);

    // The next record, well-formed or not; false at the end of the input.
    bool next(CsvRecord& record);

    // The input could not be read to its end (an I/O error, not bad data).
    bool read_failed() const { return read_failed_; }
    // The system's error number for that failure (EISDIR, EBADF, EIO...).
    int read_error() const { return read_error_; }

private:
    int get();
    int peek();
    bool fill();

    FILE* input_;
    size_t max_record_bytes_;
    std::vector<char> buffer_;
    size_t position_ = 0;
    size_t end_ = 0;
    bool at_start_ = true;
    bool read_failed_ = false;
    int read_error_ = 0;
    unsigned long line_ = 1;
};

}  // namespace hostkit
