#include "tovanhost/csv_reader.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>

namespace tovanhost {

namespace {

// Bytes `line_break` in `text`, eight bytes a step: a byte of x is zero exactly
// when the top bit of ~((x & 0x7F..) + 0x7F.. | x | 0x7F..) is set for it,
// and a multiply adds those bits up in the top byte (no popcount
// instruction is assumed).
unsigned long count_line_breaks(const char* text, size_t length, char line_break)
{
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    const uint64_t kLineBreaks = 0x0101010101010101ull * static_cast<unsigned char>(line_break);
    unsigned long count = 0;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        memcpy(&word, text + i, 8);
        const uint64_t x = word ^ kLineBreaks;
        const uint64_t zero = ~(((x & kLow7) + kLow7) | x | kLow7);
        count += static_cast<unsigned long>(((zero >> 7) * 0x0101010101010101ull) >> 56);
    }
    for (; i < length; ++i)
        count += text[i] == line_break;
    return count;
}

}  // namespace

CsvReader::CsvReader(FILE* input, const CsvReadOptions& options)
    : decoder_(input, options.encoding), max_record_bytes_(options.max_record_bytes), delimiter_(options.delimiter),
      form_(options.form), splitting_(options.splitting),
      buffer_size_(std::max(options.buffer_bytes, CsvReadOptions::kMinBufferBytes)), buffer_(new char[buffer_size_])
{
}

const void* CsvReader::find_quote(const char* p, size_t length) const
{
    return form_ == TextForm::csv ? memchr(p, '"', length) : nullptr;
}

void split_fields(std::string_view text, char delimiter, std::vector<std::string>& fields)
{
    // A wide row's vector is made its size at once rather than doubled
    // up to it, which would hold both copies for a moment.
    if (text.size() > 4096) {
        const size_t needed = static_cast<size_t>(std::count(text.begin(), text.end(), delimiter)) + 1;
        if (needed > fields.capacity())
            fields.reserve(needed);
    }
    size_t count = 0;
    size_t start = 0;
    for (;;) {
        size_t stop = text.find(delimiter, start);
        if (stop == std::string_view::npos)
            stop = text.size();
        if (count == fields.size())
            fields.emplace_back();
        fields[count++].assign(text.data() + start, stop - start);
        if (stop == text.size())
            break;
        start = stop + 1;
    }
    fields.resize(count);
}

void complete_fields(CsvRecord& record, char delimiter)
{
    if (!record.fields_pending)
        return;
    split_fields(record.raw, delimiter, record.fields);
    record.fields_pending = false;
}

namespace {

// One line without quotes, `text` less its line break (LF, CR LF or CR),
// as record `number`, its fields left to complete_fields.
void record_of_line(std::string_view text, unsigned long number, CsvRecord& record)
{
    if (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    record.raw.assign(text.data(), text.size());
    record.error.clear();
    record.first_line = record.last_line = number;
    record.blank = text.empty();
    record.input_failed = false;
    record.fields_pending = true;
}

}  // namespace

size_t records_of_lines(std::string_view text, unsigned long first_line, std::vector<CsvRecord>& records)
{
    unsigned long line = first_line;
    size_t count = 0;
    const char line_break = text.empty() ? '\n' : text.back();  // each line ends with one
    for (size_t start = 0; start < text.size(); ++line) {
        size_t stop = text.find(line_break, start);
        if (stop == std::string_view::npos)
            stop = text.size();
        if (count == records.size())
            records.emplace_back();
        record_of_line(text.substr(start, stop - start), line, records[count]);
        if (!records[count].blank)
            ++count;
        start = stop + 1;
    }
    return count;
}

std::string CsvReader::read_problem() const
{
    if (!decoder_.problem().empty())
        return "line " + std::to_string(decoder_.problem_line() != 0 ? decoder_.problem_line() : line_) + ": " +
               decoder_.problem();
    return read_error_ != 0 ? strerror(read_error_) : "an input error";
}

bool CsvReader::fill()
{
    if (position_ < end_)
        return true;
    if (replay_at_ < replay_.size()) {
        end_ = std::min(buffer_size_, replay_.size() - replay_at_);
        memcpy(buffer_.get(), replay_.data() + replay_at_, end_);
        position_ = 0;
        replay_at_ += end_;
        if (replay_at_ == replay_.size()) {
            std::string().swap(replay_);
            replay_at_ = 0;
        }
        return true;
    }
    if (read_failed_)
        return false;
    position_ = 0;
    end_ = decoder_.read(buffer_.get(), buffer_size_);
    bytes_read_ = decoder_.bytes_read();
    if (end_ == 0 && decoder_.failed()) {
        read_failed_ = true;
        read_error_ = decoder_.error();
    }
    return end_ != 0;
}

void CsvReader::read_again(std::string_view taken)
{
    std::string bytes;
    bytes.reserve(taken.size() + (end_ - position_) + (replay_.size() - replay_at_));
    bytes.append(taken);
    bytes.append(buffer_.get() + position_, end_ - position_);
    bytes.append(replay_, replay_at_, std::string::npos);
    replay_.swap(bytes);
    replay_at_ = 0;
    position_ = end_ = 0;
}

// The input's form, once, before its first record: how its first line
// ends, which decides
// how every line ends: LF, CR LF, or CR alone (a spreadsheet's
// "Macintosh" CSV, where LF-ended lines would make the whole file one
// line).
void CsvReader::read_start()
{
    if (!at_start_)
        return;
    at_start_ = false;
    fill();
    // Within the first buffer: a first line longer than that is not a
    // spreadsheet's header.
    // The first line break outside quotes (a header's quoted field may
    // hold another) decides.
    bool quoted = false;
    for (size_t i = position_; i < end_; ++i) {
        const char c = buffer_[i];
        if (c == '"' && form_ == TextForm::csv)
            quoted = !quoted;
        else if ((c == '\n' || c == '\r') && !quoted) {
            if (c == '\n')
                line_end_ = "\n";
            else if (i + 1 < end_ && buffer_[i + 1] == '\n')
                line_end_ = "\r\n";
            else {
                line_end_ = "\r";
                line_break_ = '\r';
            }
            break;
        }
    }
    read_separator_line();
}

// A first line sep=X, a spreadsheet's way to name the delimiter, is no
// record: it sets the delimiter for this input.
void CsvReader::read_separator_line()
{
    const char* const p = buffer_.get() + position_;
    const size_t length = end_ - position_;
    const size_t end_length = strlen(line_end_);
    if (length < 5 || (p[0] | 0x20) != 's' || (p[1] | 0x20) != 'e' || (p[2] | 0x20) != 'p' || p[3] != '=' ||
        p[4] == '"' || p[4] == '\n' || p[4] == '\r')
        return;
    if (length == 5 || (length >= 5 + end_length && memcmp(p + 5, line_end_, end_length) == 0)) {
        delimiter_ = p[4];
        delimiter_named_ = true;
        position_ += std::min(length, 5 + end_length);
        ++line_;
    }
}

// The one test of a plain line: the length of the next line, its line
// break included, when the bytes read hold it whole, within `max_bytes`
// and the bound, and it holds no quote; 0 otherwise.
size_t CsvReader::plain_line_length(size_t max_bytes)
{
    read_start();
    if (!fill())
        return 0;
    const char* const p = buffer_.get() + position_;
    const size_t window = std::min({end_ - position_, max_bytes, max_record_bytes_});
    const void* line_break = memchr(p, line_break_, window);
    if (line_break == nullptr)
        return 0;
    const size_t length = static_cast<size_t>(static_cast<const char*>(line_break) - p);
    return find_quote(p, length) == nullptr ? length + 1 : 0;
}

// The bytes of the plain lines from the read position, as many as the
// bytes read hold within `max_bytes`: the first line as above, and after
// it every whole line before the next quote.
size_t CsvReader::plain_lines_length(size_t max_bytes)
{
    const size_t first = plain_line_length(max_bytes);
    if (first == 0)
        return 0;
    const char* const p = buffer_.get() + position_;
    size_t length = std::min({end_ - position_, max_bytes, max_record_bytes_});
    if (const void* quote = find_quote(p + first, length - first))
        length = static_cast<size_t>(static_cast<const char*>(quote) - p);
    while (p[length - 1] != line_break_)  // stops at the first line's end at the latest
        --length;
    return length;
}

bool CsvReader::lines_ahead()
{
    return plain_line_length(max_record_bytes_) != 0;
}

bool CsvReader::next_lines(std::string& text, unsigned long& first_line, size_t max_bytes)
{
    const size_t length = plain_lines_length(max_bytes);
    if (length == 0)
        return false;
    const char* const p = buffer_.get() + position_;
    text.assign(p, length);
    first_line = line_;
    line_ += count_line_breaks(p, length, line_break_);
    position_ += length;
    return true;
}

// Takes the plain line of `length` bytes at the read position as `record`.
void CsvReader::take_line(CsvRecord& record, size_t length)
{
    record_of_line(std::string_view(buffer_.get() + position_, length - 1), line_++, record);
    position_ += length;
    if (splitting_ == FieldSplitting::at_once)
        complete_fields(record, delimiter_);
}

bool CsvReader::next(CsvRecord& record)
{
    read_start();
    if (!fill()) {
        record.raw.clear();
        record.error.clear();
        record.blank = false;
        record.input_failed = false;
        record.fields.clear();
        return false;
    }
    // A line without quotes, the common case, is taken whole: one scan for
    // the line break, one copy.  Anything else goes through the state
    // machine.
    if (const size_t length = plain_line_length(max_record_bytes_)) {
        take_line(record, length);
        return true;
    }
    return read_record(record);
}

// A record as the state machine reads it: the fields ended so far, and
// where an open quoted field began, to cut the record back to that line
// when the quote is never closed.
struct CsvReader::RecordScan {
    enum class State {
        field_start,  // nothing of the current field read yet
        unquoted,     // inside a field that did not start with a quote
        quoted,       // inside a quoted field
        quote_seen,   // a quote inside a quoted field: its end, or the first of two
        skip_line,    // after an error: the rest of the line is kept as raw text only
    };

    CsvRecord& record;
    const size_t bound;
    size_t count = 0;  // fields ended
    State state = State::field_start;
    bool overlong = false;              // past the bound: nothing more is kept
    unsigned long quote_line = 0;       // the line the open quoted field opened on
    bool line_end_seen = false;         // the open quoted field holds a line break
    size_t line_end_at = 0;             // where in the raw text, the first one
    size_t field_at_line_end = 0;       // and in the field
    bool last_was_line_break = false;           // the quoted field's last byte so far is a line break

    // The field being read.  Fields are written into the strings the
    // record already holds, so that a run of records of one shape
    // allocates nothing.
    std::string& field()
    {
        if (count == record.fields.size())
            record.fields.emplace_back();
        return record.fields[count];
    }
    void end_field()
    {
        ++count;
        field().clear();
    }
    void fail(const std::string& message)
    {
        if (record.error.empty())
            record.error = message;
    }
    // Bytes of the record (not of its line break): kept in the field when
    // `to_field`, and always in the raw text, up to the bound.
    void keep(const char* from, size_t length, bool to_field)
    {
        if (overlong)
            return;
        if (record.raw.size() + length > bound) {
            record.raw.append(from, bound - record.raw.size());  // cut at the bound
            overlong = true;
            fail("record longer than " + std::to_string(bound) + " bytes");
            return;
        }
        record.raw.append(from, length);
        if (to_field)
            field().append(from, length);
    }
};

bool CsvReader::read_record(CsvRecord& record)
{
    record.raw.clear();
    record.error.clear();
    record.blank = false;
    record.input_failed = false;
    record.fields_pending = false;
    record.first_line = line_;
    RecordScan scan{record, max_record_bytes_};
    scan.field().clear();
    using State = RecordScan::State;
    while (fill()) {
        // Past the bound nothing more is kept, and the record ends with
        // its line, inside quotes or not.
        if (scan.overlong)
            scan.state = State::skip_line;
        bool ended = false;
        switch (scan.state) {
        case State::field_start:
        case State::unquoted:
            ended = scan_unquoted(scan);
            break;
        case State::quoted:
            ended = scan_quoted(scan);
            break;
        case State::quote_seen:
            ended = scan_after_quote(scan);
            break;
        case State::skip_line:
            ended = scan_rest_of_line(scan);
            break;
        }
        if (ended)
            return true;
    }
    return end_of_input(scan);
}

// Text of a field that did not start with a quote, up to what ends it.
bool CsvReader::scan_unquoted(RecordScan& scan)
{
    using State = RecordScan::State;
    // In tab-separated text a quote is text: taken for the delimiter here,
    // which the scan tests first, it never opens a field.
    const char quote = form_ == TextForm::csv ? '"' : delimiter_;
    const char* const base = buffer_.get();
    const char* const p = base + position_;
    const char* const end = base + end_;
    const char* q = p;
    while (q != end && *q != delimiter_ && *q != quote && *q != '\n' && *q != '\r')
        ++q;
    if (q != p) {
        scan.keep(p, q - p, true);
        scan.state = State::unquoted;
    }
    position_ = q - base;
    if (q == end)
        return false;
    ++position_;
    const char c = *q;  // the buffer may be refilled once lf_follows reads on
    if (c == line_break_)
        return end_record(scan);
    if (c == '\r' || c == '\n') {
        if (c == '\r' && lf_follows())
            return end_record(scan);
        // A CR alone where lines end with LF, or an LF where they end
        // with CR alone, is data.
        scan.keep(&c, 1, true);
        scan.state = State::unquoted;
    } else if (*q == delimiter_) {
        scan.keep(q, 1, false);
        scan.end_field();
        scan.state = State::field_start;
    } else if (scan.state == State::field_start) {
        scan.keep(q, 1, false);
        scan.quote_line = line_;
        scan.line_end_seen = false;
        scan.last_was_line_break = false;  // a field before this one may have ended with one
        scan.state = State::quoted;
    } else {
        scan.keep(q, 1, false);
        scan.fail("a quote inside a field that does not start with one");
        scan.state = State::skip_line;
    }
    return false;
}

// Text of a quoted field, up to a quote.  The first line break in it is
// noted, within the bound, for end_at_quote_line.
bool CsvReader::scan_quoted(RecordScan& scan)
{
    using State = RecordScan::State;
    CsvRecord& record = scan.record;
    const char* const base = buffer_.get();
    const char* const p = base + position_;
    const char* const end = base + end_;
    const char* q = p;
    while (q != end && *q != '"')
        ++q;
    if (!scan.line_end_seen && !scan.overlong) {
        if (const void* line_break = memchr(p, line_break_, q - p)) {
            const size_t before = static_cast<size_t>(static_cast<const char*>(line_break) - p);
            if (record.raw.size() + before <= max_record_bytes_) {
                scan.line_end_seen = true;
                scan.line_end_at = record.raw.size() + before;
                scan.field_at_line_end = scan.field().size() + before;
            }
        }
    }
    if (!scan.overlong && record.raw.size() + (q - p) > max_record_bytes_) {
        if (!scan.line_end_seen) {
            // The line the quote opened on is itself over the bound: the
            // rest of that line goes as an overlong one.
            scan.keep(p, q - p, false);
            scan.state = State::skip_line;
            return false;
        }
        record.raw.append(p, q - p);  // what follows the line end is read again
        scan.field().append(p, q - p);
        position_ = q - base;
        return end_at_quote_line(scan, "within " + std::to_string(max_record_bytes_) + " bytes");
    }
    for (const char* c = p; c != q; ++c)
        line_ += *c == line_break_;
    if (q != p) {
        scan.keep(p, q - p, true);
        scan.last_was_line_break = q[-1] == line_break_;
    }
    position_ = q - base;
    if (q != end) {
        scan.keep(q, 1, false);
        ++position_;
        scan.state = State::quote_seen;
    }
    return false;
}

// The byte after a quote inside a quoted field: a second quote, the
// field's end, or an error: for the line when the field started on it,
// for the line the field opened on when it did not.
bool CsvReader::scan_after_quote(RecordScan& scan)
{
    using State = RecordScan::State;
    const char c = buffer_[position_];  // the buffer may be refilled once lf_follows reads on
    ++position_;
    if (c == '"') {
        scan.keep(&c, 1, true);
        scan.state = State::quoted;
        scan.last_was_line_break = false;
    } else if (c == delimiter_) {
        scan.keep(&c, 1, false);
        scan.end_field();
        scan.state = State::field_start;
    } else if (c == line_break_ || (c == '\r' && lf_follows())) {
        return end_record(scan);
    } else if (scan.line_end_seen) {
        // A quote that "closes" a field over several lines but is followed
        // by text is no closing quote, which no valid record has: the
        // quote that opened the field was a stray one.  That costs its
        // own line only, as a quote left open does; `c` is read again,
        // with the rest of the record (lf_follows may have refilled the
        // buffer, so that `c` is no longer in it).
        scan.record.raw += c;
        return end_at_quote_line(scan, "(the quote on line " + std::to_string(line_) +
                                           " that would close it is followed by text)");
    } else {
        scan.keep(&c, 1, false);
        scan.fail("text after the closing quote of a field");
        scan.state = State::skip_line;
    }
    return false;
}

// After an error: the rest of the line, as raw text only.
bool CsvReader::scan_rest_of_line(RecordScan& scan)
{
    const char* const base = buffer_.get();
    const char* const p = base + position_;
    const char* const end = base + end_;
    const char* q = p;
    while (q != end && *q != '\n' && *q != '\r')
        ++q;
    scan.keep(p, q - p, false);
    position_ = q - base;
    if (q == end)
        return false;
    ++position_;
    const char c = *q;  // the buffer may be refilled once lf_follows reads on
    if (c == line_break_ || (c == '\r' && lf_follows()))
        return end_record(scan);
    scan.keep(&c, 1, false);
    return false;
}

// After a CR outside quotes, where lines end with LF: true, with the LF
// taken, when it ends the line.
bool CsvReader::lf_follows()
{
    if (!fill() || buffer_[position_] != '\n')
        return false;
    ++position_;
    return true;
}

bool CsvReader::end_record(RecordScan& scan)
{
    CsvRecord& record = scan.record;
    record.last_line = line_++;
    record.blank = record.raw.empty() && !scan.overlong;
    if (scan.state != RecordScan::State::skip_line)
        ++scan.count;
    record.fields.resize(scan.overlong ? 0 : scan.count);
    return true;
}

// A quoted field that is not closed by the end of the input, or within
// the bound, most likely comes from a stray quote: the record is cut at
// the end of the line the quote opened on, and what follows is read
// again as lines of their own, so that one quote costs one line.  Those
// bytes are at most the bound: the record holds them.
bool CsvReader::end_at_quote_line(RecordScan& scan, const std::string& why)
{
    CsvRecord& record = scan.record;
    read_again(std::string_view(record.raw).substr(scan.line_end_at + 1));
    record.raw.resize(scan.line_end_at);
    std::string& field = scan.field();
    field.resize(scan.field_at_line_end);
    if (!record.raw.empty() && record.raw.back() == '\r') {
        record.raw.pop_back();
        if (!field.empty())
            field.pop_back();
    }
    record.error = "the quoted field opened on line " + std::to_string(scan.quote_line) + " is not closed " + why;
    line_ = scan.quote_line;
    return end_record(scan);
}

// The input ends without a line break that ends the record; one inside
// an open quoted field does not start a line of the record.
bool CsvReader::end_of_input(RecordScan& scan)
{
    using State = RecordScan::State;
    CsvRecord& record = scan.record;
    if (scan.state == State::quoted && scan.line_end_seen && !read_failed_)
        return end_at_quote_line(scan, "at the end of the input");
    if (read_failed_) {
        record.input_failed = true;
        record.error = "the input failed in the middle of this record: " + read_problem();
    }
    record.last_line = scan.state == State::quoted && scan.last_was_line_break ? line_ - 1 : line_;
    if (scan.state == State::quoted)
        scan.fail("the quoted field opened on line " + std::to_string(scan.quote_line) +
                  " is not closed at the end of the input");
    if (scan.state != State::skip_line)
        ++scan.count;
    record.fields.resize(scan.overlong ? 0 : scan.count);
    return true;
}

}  // namespace tovanhost
