// The layer below the CSV reader and writer, which see UTF-8 only: an
// input's bytes in its encoding decoded to UTF-8, and UTF-8 encoded back
// into that encoding for the output, so that a file goes back into the
// spreadsheet that wrote it as it came.
//
// The encoding is a byte order mark's (UTF-8, UTF-16LE, UTF-16BE), or
// the one --encoding names, or else UTF-8, checked: on Windows text that
// is not UTF-8 is read in the system's ANSI code page, as a spreadsheet
// wrote it; on Linux it is refused, naming the line.  Conversions are the
// platform's (iconv on Linux, MultiByteToWideChar and WideCharToMultiByte
// on Windows); bytes invalid in the encoding are an error, never replaced.
#pragma once

#include <stddef.h>
#include <stdio.h>

#include <memory>
#include <string>
#include <string_view>

namespace tovanhost {

struct TextEncoding {
    std::string name = "UTF-8";     // as the platform spells it, for messages and the conversion
    bool byte_order_mark = false;   // the input starts with one (which no field holds)
    bool ansi_fallback = false;     // not UTF-8, so read in the system's ANSI code page (Windows)
    bool utf8() const;
};

// Why `name` names no encoding the platform converts; empty when it does.
std::string encoding_problem(const std::string& name);

class TextDecoder {
public:
    // Reads `input`, which stays open and the caller's; `declared` is the
    // encoding --encoding names, empty when none.
    TextDecoder(FILE* input, const std::string& declared);
    ~TextDecoder();
    TextDecoder(const TextDecoder&) = delete;
    TextDecoder& operator=(const TextDecoder&) = delete;

    // Up to `size` (at least 16) bytes of UTF-8 into `to`; 0 at the end of
    // the input or when it fails.  Text before bytes that are invalid
    // ends at the start of their line, so that the reader stops there.
    size_t read(char* to, size_t size);

    // Known once read has been called.
    const TextEncoding& encoding() const { return encoding_; }
    // Reading failed: an I/O error (error() is the system's number), or
    // bytes invalid in the encoding (problem() says which).
    bool failed() const { return failed_; }
    int error() const { return error_; }
    const std::string& problem() const { return problem_; }
    // The line of the bad bytes when the decoder counted it (they were in
    // the first bytes read); 0 when it is the reader's current line.
    unsigned long problem_line() const { return problem_line_; }
    unsigned long long bytes_read() const { return bytes_read_; }

private:
    struct Converter;
    void start();
    size_t read_raw(char* to, size_t size);
    size_t read_utf8(char* to, size_t size);
    size_t read_converted(char* to, size_t size);
    size_t read_through_table(char* to, size_t size);
    // Converts `take` bytes of pending_ into `to`: true for bad bytes at
    // pending_[consumed], the text before them `produced` bytes.
    bool convert_chunk(char* to, size_t size, size_t take, size_t& consumed, size_t& produced);
    void read_chunk();
    std::string bad_bytes(size_t at) const;
    size_t stop_at_bad_line(char* to, size_t good, const std::string& problem);

    FILE* input_;
    std::string declared_;
    TextEncoding encoding_;
    std::unique_ptr<Converter> converter_;
    bool started_ = false;
    bool first_read_ = true;
    bool at_end_ = false;
    bool failed_ = false;
    bool io_failed_ = false;  // the input failed after the bytes read
    bool fail_next_ = false;  // bad bytes follow what the last read gave
    int error_ = 0;
    std::string problem_;
    unsigned long problem_line_ = 0;
    unsigned long long bytes_read_ = 0;
    std::string pending_;  // bytes read but not yet decoded: a sequence cut by a read, or sniffed
};

// UTF-8 written back in an encoding.
class TextEncoder {
public:
    TextEncoder();  // UTF-8: text passes through
    explicit TextEncoder(const TextEncoding& encoding);
    ~TextEncoder();
    TextEncoder(TextEncoder&&) noexcept;
    TextEncoder& operator=(TextEncoder&&) noexcept;

    // `text` (whole characters) in the encoding; valid until the next call.
    // A character the encoding lacks, which only our own text could hold,
    // is written as '?'.
    std::string_view encode(std::string_view text);
    // The byte order mark to write first, when the input had one.
    std::string byte_order_mark();

private:
    struct Converter;
    void encode_through_table(std::string_view text);
    TextEncoding encoding_;
    std::unique_ptr<Converter> converter_;
    std::string out_;
};

}  // namespace tovanhost
