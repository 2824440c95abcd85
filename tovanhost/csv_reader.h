// A streaming reader of delimited records as RFC 4180 describes them:
// fields may be quoted, a quote inside a quoted field is doubled, quoted
// fields may hold the delimiter and line breaks; LF, CRLF or CR alone ends
// a record, as the input's first line ends.
//
// Why a reader of our own rather than a CSV library: a data tool must
// give each row back whole, so a record carries its raw text as well as
// its fields, and a malformed one is still returned, with its error, so
// that nothing of the input is lost; reading recovers at the end of the
// bad line and goes on, also after a quote that is never closed; line numbers count the line breaks inside quoted
// fields, so that a message points at the line an editor shows; an input
// that fails in the middle of a record says so rather than passing the
// part read for a whole record; and the same code runs unchanged under
// mingw-w64, with no locale or wide-character path in between.  Memory
// stays bounded whatever the input: one record at a time, at most
// max_record_bytes of it kept, and as much again of bytes to read again.
#pragma once

#include <stddef.h>
#include <stdio.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tovanhost/text_encoding.h"
#include "tovanhost/text_form.h"

namespace tovanhost {

struct CsvRecord {
    std::vector<std::string> fields;
    std::string raw;                // its bytes as read, less the line break that ends it
    unsigned long first_line = 0;   // 1-based line the record starts on
    unsigned long last_line = 0;    // later than first_line when a quoted field spans lines
    bool blank = false;             // an empty line
    bool input_failed = false;      // the input failed before the record's end: it is incomplete
    bool fields_pending = false;    // read with FieldSplitting::later: fields not split yet (complete_fields)
    std::string error;              // empty when the record is well-formed and complete
};

// `text` cut at each `delimiter` (no quoting), into `fields`, whose
// strings are reused.
void split_fields(std::string_view text, char delimiter, std::vector<std::string>& fields);

// Splits the fields of a record read with FieldSplitting::later, when pending.
void complete_fields(CsvRecord& record, char delimiter);

// The records of lines that CsvReader::next_lines gave, the first of
// them line `first_line`, as next() would give them one by one, blank
// lines left out: written from the start of `records`, whose storage is
// reused; the number written.
size_t records_of_lines(std::string_view text, unsigned long first_line, std::vector<CsvRecord>& records);

// When a record's fields are split: at once, or, `later`, by
// complete_fields, a record without quotes coming with its raw text
// alone and fields_pending set, so that the reading thread does no
// more than find where records end.
enum class FieldSplitting { at_once, later };

// How a CsvReader reads, each choice by name.
struct CsvReadOptions {
    static constexpr size_t kDefaultMaxRecordBytes = size_t{1} << 20;
    size_t max_record_bytes = kDefaultMaxRecordBytes;
    char delimiter = ',';
    TextForm form = TextForm::csv;
    FieldSplitting splitting = FieldSplitting::at_once;
    // The input's encoding as --encoding names it, for a file without a
    // byte order mark; empty: UTF-8, checked (text_encoding.h).
    std::string encoding;
    // The read buffer's size.  The default is below the size from which
    // sanitizer builds map and unmap each allocation afresh, so that the
    // fuzz targets, which make readers by the thousand, stay fast; larger
    // reads gain nothing measurable.  Tests give small ones, down to the
    // decoder's least, to put the buffer's edges anywhere in a record.
    static constexpr size_t kDefaultBufferBytes = 64 * 1024;
    static constexpr size_t kMinBufferBytes = 16;
    size_t buffer_bytes = kDefaultBufferBytes;
};

class CsvReader {
public:
    // Reads from `input`, which stays open and the caller's.
    explicit CsvReader(FILE* input, const CsvReadOptions& options = {});

    // The next record, well-formed or not; false at the end of the input
    // (or when it fails before a record starts).
    bool next(CsvRecord& record);

    // Whole lines without quotes, as many as the bytes already read hold
    // (at most `max_bytes` of them), into `text`, each with its
    // line break; `first_line` is the line the first starts on.  False,
    // with nothing taken, when the next record is not such a line (it
    // holds a quote, or runs on past the bytes read): next() reads it.
    // A reading thread hands such a run of lines on as it is, leaving
    // the threads that evaluate it to cut it into records.
    bool next_lines(std::string& text, unsigned long& first_line, size_t max_bytes);
    // next_lines would take something now: the next record is a line
    // without quotes within the bytes read.
    bool lines_ahead();

    // The input's encoding and byte order mark, decoded below the reader,
    // and how its lines end, as its first does: "\n", "\r\n" or "\r".  The
    // form of a spreadsheet's export, which an output made from it keeps.
    // Known once a record has been asked for.
    const TextEncoding& encoding() const { return decoder_.encoding(); }
    const char* line_end() const { return line_end_; }
    // The delimiter in use: the options', or the one a first line sep=X
    // names (delimiter_named), which the output writes back the same way.
    char delimiter() const { return delimiter_; }
    bool delimiter_named() const { return delimiter_named_; }

    // The input could not be read to its end (an I/O error, not bad data).
    bool read_failed() const { return read_failed_; }
    // The system's error number for that failure (EISDIR, EBADF, EIO...;
    // EILSEQ for bytes invalid in the encoding).
    int read_error() const { return read_error_; }
    // That failure in words: the system's, or the bad bytes' line and why.
    std::string read_problem() const;
    // Lines ended so far.
    unsigned long lines_read() const { return line_ - 1; }
    // Bytes taken from the input so far.
    unsigned long long bytes_read() const { return bytes_read_; }

private:
    struct RecordScan;  // a record read byte by byte: csv_reader.cpp

    bool fill();
    const void* find_quote(const char* p, size_t length) const;
    // `taken` and the bytes not yet read from the buffer are read again
    // before the rest of the input.
    void read_again(std::string_view taken);
    void read_start();
    void read_separator_line();
    size_t plain_line_length(size_t max_bytes);
    size_t plain_lines_length(size_t max_bytes);
    void take_line(CsvRecord& record, size_t length);
    // The quoted-record state machine, one step per state.
    bool read_record(CsvRecord& record);
    bool scan_unquoted(RecordScan& scan);
    bool scan_quoted(RecordScan& scan);
    bool scan_after_quote(RecordScan& scan);
    bool scan_rest_of_line(RecordScan& scan);
    bool lf_follows();
    bool end_record(RecordScan& scan);
    bool end_at_quote_line(RecordScan& scan, const std::string& why);
    bool end_of_input(RecordScan& scan);

    TextDecoder decoder_;
    size_t max_record_bytes_;
    char delimiter_;
    TextForm form_;
    FieldSplitting splitting_;
    size_t buffer_size_;
    // Left uninitialised: fread fills what is read, and a small input
    // touches one page of it, where clearing it all would touch them all.
    std::unique_ptr<char[]> buffer_;
    size_t position_ = 0;
    size_t end_ = 0;
    bool at_start_ = true;
    bool delimiter_named_ = false;
    const char* line_end_ = "\n";
    char line_break_ = '\n';  // the byte that ends a line: LF, or CR where lines end with CR alone
    bool read_failed_ = false;
    int read_error_ = 0;
    unsigned long long bytes_read_ = 0;
    unsigned long line_ = 1;
    // Bytes to read again, from replay_at_, before the input's next.
    std::string replay_;
    size_t replay_at_ = 0;
};

}  // namespace tovanhost
