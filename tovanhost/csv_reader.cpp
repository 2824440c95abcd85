#include "tovanhost/csv_reader.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>

namespace tovanhost {

namespace {

// Below the size from which sanitizer builds map and unmap each allocation
// afresh, so that the fuzz targets, which make readers by the thousand,
// stay fast; larger reads gain nothing measurable.
constexpr size_t kBufferSize = 64 * 1024;

enum class State {
    field_start,  // nothing of the current field read yet
    unquoted,     // inside a field that did not start with a quote
    quoted,       // inside a quoted field
    quote_seen,   // a quote inside a quoted field: its end, or the first of two
    skip_line,    // after an error: the rest of the line is kept as raw text only
};

// Line breaks in `text`, eight bytes a step: a byte of x is zero exactly
// when the top bit of ~((x & 0x7F..) + 0x7F.. | x | 0x7F..) is set for it,
// and a multiply adds those bits up in the top byte (no popcount
// instruction is assumed).
unsigned long count_line_breaks(const char* text, size_t length)
{
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr uint64_t kLineBreaks = 0x0A0A0A0A0A0A0A0Aull;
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
        count += text[i] == '\n';
    return count;
}

}  // namespace

CsvReader::CsvReader(FILE* input, size_t max_record_bytes, char delimiter, FieldSplitting splitting,
                     TextForm form)
    : input_(input), max_record_bytes_(max_record_bytes), delimiter_(delimiter), splitting_(splitting), form_(form),
      buffer_(new char[kBufferSize])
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

size_t records_of_lines(std::string_view text, unsigned long first_line, std::vector<CsvRecord>& records)
{
    unsigned long line = first_line;
    size_t count = 0;
    for (size_t start = 0; start < text.size(); ++line) {
        size_t stop = text.find('\n', start);  // each line ends with one
        if (stop == std::string_view::npos)
            stop = text.size();
        const size_t end = stop > start && text[stop - 1] == '\r' ? stop - 1 : stop;
        if (end != start) {
            if (count == records.size())
                records.emplace_back();
            CsvRecord& record = records[count++];
            record.raw.assign(text.data() + start, end - start);
            record.error.clear();
            record.first_line = record.last_line = line;
            record.blank = false;
            record.input_failed = false;
            record.fields_pending = true;
        }
        start = stop + 1;
    }
    return count;
}

bool CsvReader::fill()
{
    if (position_ < end_)
        return true;
    if (replay_at_ < replay_.size()) {
        end_ = std::min(kBufferSize, replay_.size() - replay_at_);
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
    errno = 0;
    end_ = fread(buffer_.get(), 1, kBufferSize, input_);
    bytes_read_ += end_;
    if (end_ == 0 && ferror(input_)) {
        read_failed_ = true;
        read_error_ = errno;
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

void CsvReader::skip_byte_order_mark()
{
    if (at_start_) {
        at_start_ = false;
        // A UTF-8 byte order mark is not part of the first field.
        if (fill() && end_ - position_ >= 3 && memcmp(&buffer_[position_], "\xEF\xBB\xBF", 3) == 0) {
            position_ += 3;
            had_byte_order_mark_ = true;
        }
        // Within the first buffer: a first line longer than that is not
        // a spreadsheet's header.
        const char* const start = buffer_.get() + position_;
        const void* lf = memchr(start, '\n', end_ - position_);
        first_line_crlf_ = lf != nullptr && lf != start && static_cast<const char*>(lf)[-1] == '\r';
    }
}

// The bytes from the read position to the end of the last line that ends
// before any quote, within `max_bytes` and the buffer: 0 when there is no
// such line.  No line of them is longer than max_record_bytes.
size_t CsvReader::plain_lines_length(size_t max_bytes)
{
    skip_byte_order_mark();
    if (!fill())
        return 0;
    const char* const p = buffer_.get() + position_;
    size_t length = std::min({end_ - position_, max_bytes, max_record_bytes_});
    if (const void* quote = find_quote(p, length))
        length = static_cast<size_t>(static_cast<const char*>(quote) - p);
    while (length != 0 && p[length - 1] != '\n')
        --length;
    return length;
}

bool CsvReader::lines_ahead()
{
    skip_byte_order_mark();
    if (!fill())
        return false;
    const char* const p = buffer_.get() + position_;
    const size_t length = std::min(end_ - position_, max_record_bytes_);
    const void* line_break = memchr(p, '\n', length);
    return line_break != nullptr &&
           find_quote(p, static_cast<size_t>(static_cast<const char*>(line_break) - p)) == nullptr;
}

bool CsvReader::next_lines(std::string& text, unsigned long& first_line, size_t max_bytes)
{
    const size_t length = plain_lines_length(max_bytes);
    if (length == 0)
        return false;
    const char* const p = buffer_.get() + position_;
    text.assign(p, length);
    first_line = line_;
    line_ += count_line_breaks(p, length);
    position_ += length;
    return true;
}

bool CsvReader::next(CsvRecord& record)
{
    skip_byte_order_mark();
    record.raw.clear();
    record.error.clear();
    record.blank = false;
    record.input_failed = false;
    if (!fill()) {
        record.fields.clear();
        return false;
    }
    record.first_line = line_;
    record.fields_pending = false;

    // A line without quotes, the common case, is taken whole: one scan
    // for the line break, one copy.  Its fields are split later, where
    // the caller wants (on the thread that evaluates it).  A quote or a
    // line over the bound hands the record to the general reading below.
    if (splitting_ == FieldSplitting::later) {
        for (;;) {
            if (!fill()) {
                if (read_failed_)
                    break;
                record.last_line = line_;
                record.fields_pending = true;
                return true;
            }
            const char* const base = buffer_.get();
            const char* const p = base + position_;
            const char* const end = base + end_;
            // Two memchr calls, which scan many bytes a step, find the
            // line break and any quote before it.
            const char* q = static_cast<const char*>(memchr(p, '\n', end - p));
            if (q == nullptr)
                q = end;
            if (const void* quote = find_quote(p, q - p))
                q = static_cast<const char*>(quote);
            if (record.raw.size() + (q - p) > max_record_bytes_)
                break;
            record.raw.append(p, q - p);
            position_ = q - base;
            if (q == end)
                continue;
            if (*q == '"')
                break;
            ++position_;
            if (!record.raw.empty() && record.raw.back() == '\r')
                record.raw.pop_back();
            record.last_line = line_++;
            record.blank = record.raw.empty();
            record.fields_pending = true;
            return true;
        }
    }

    // Fields are written into the strings the record already holds, so
    // that a run of records of one shape allocates nothing.  What the
    // fast path above took is split first: it holds no quote.
    size_t count = 0;
    auto field = [&]() -> std::string& {
        if (count == record.fields.size())
            record.fields.emplace_back();
        return record.fields[count];
    };
    split_fields(record.raw, delimiter_, record.fields);
    count = record.fields.size() - 1;
    bool overlong = false;
    unsigned long quote_line = 0;
    State state = field().empty() ? State::field_start : State::unquoted;

    auto fail = [&](const std::string& message) {
        if (record.error.empty())
            record.error = message;
    };
    // Bytes of the record (not of its line break): kept in the field when
    // `to_field`, and always in the raw text, up to the bound.
    auto keep = [&](const char* from, size_t length, bool to_field) {
        if (overlong)
            return;
        if (record.raw.size() + length > max_record_bytes_) {
            record.raw.append(from, max_record_bytes_ - record.raw.size());  // cut at the bound
            overlong = true;
            fail("record longer than " + std::to_string(max_record_bytes_) + " bytes");
            return;
        }
        record.raw.append(from, length);
        if (to_field)
            field().append(from, length);
    };
    auto end_field = [&] {
        ++count;
        field().clear();
    };
    auto end_record = [&] {
        record.last_line = line_++;
        record.blank = record.raw.empty() && !overlong;
        if (state != State::skip_line)
            ++count;
        record.fields.resize(overlong ? 0 : count);
        return true;
    };
    // After a CR outside quotes: true, with the LF taken, when it ends the line.
    auto lf_follows = [&] {
        if (!fill() || buffer_[position_] != '\n')
            return false;
        ++position_;
        return true;
    };

    // A quoted field that is not closed by the end of the input, or within
    // the bound, most likely comes from a stray quote: the record is cut
    // at the end of the line the quote opened on, and what follows is
    // read again as lines of their own, so that one quote costs one line.
    // Those bytes are at most the bound: the record holds them.
    bool line_end_seen = false;   // the open quoted field holds a line break
    size_t line_end_at = 0;       // where in the raw text, the first one
    size_t field_at_line_end = 0; // and in the field
    auto end_at_quote_line = [&](const std::string& why) {
        read_again(std::string_view(record.raw).substr(line_end_at + 1));
        record.raw.resize(line_end_at);
        field().resize(field_at_line_end);
        if (!record.raw.empty() && record.raw.back() == '\r') {
            record.raw.pop_back();
            if (!field().empty())
                field().pop_back();
        }
        record.error = "the quoted field opened on line " + std::to_string(quote_line) + " is not closed " + why;
        line_ = quote_line;
        return end_record();
    };

    const char delimiter = delimiter_;
    // In tab-separated text a quote is text: taken for the delimiter here, which
    // the scan below tests first, it never opens a field.
    const char quote = form_ == TextForm::csv ? '"' : delimiter;
    bool last_was_lf = false;  // the quoted field's last byte so far is a line break
    while (fill()) {
        const char* const base = buffer_.get();
        const char* p = base + position_;
        const char* const end = base + end_;
        // Past the bound nothing more is kept, and the record ends with
        // its line, inside quotes or not.
        if (overlong)
            state = State::skip_line;
        switch (state) {
        case State::field_start:
        case State::unquoted: {
            const char* q = p;
            while (q != end && *q != delimiter && *q != quote && *q != '\n' && *q != '\r')
                ++q;
            if (q != p) {
                keep(p, q - p, true);
                state = State::unquoted;
            }
            position_ = q - base;
            if (q == end)
                break;
            ++position_;
            if (*q == '\n')
                return end_record();
            if (*q == '\r') {
                if (lf_follows())
                    return end_record();
                keep("\r", 1, true);  // a CR alone is data (q may be gone with the buffer)
                state = State::unquoted;
            } else if (*q == delimiter) {
                keep(q, 1, false);
                end_field();
                state = State::field_start;
            } else if (state == State::field_start) {
                keep(q, 1, false);
                quote_line = line_;
                line_end_seen = false;
                last_was_lf = false;  // a field before this one may have ended with one
                state = State::quoted;
            } else {
                keep(q, 1, false);
                fail("a quote inside a field that does not start with one");
                state = State::skip_line;
            }
            break;
        }
        case State::quoted: {
            const char* q = p;
            while (q != end && *q != '"')
                ++q;
            if (!line_end_seen && !overlong) {
                if (const void* lf = memchr(p, '\n', q - p)) {
                    const size_t before = static_cast<size_t>(static_cast<const char*>(lf) - p);
                    if (record.raw.size() + before <= max_record_bytes_) {
                        line_end_seen = true;
                        line_end_at = record.raw.size() + before;
                        field_at_line_end = field().size() + before;
                    }
                }
            }
            if (!overlong && record.raw.size() + (q - p) > max_record_bytes_) {
                if (!line_end_seen) {
                    // The line the quote opened on is itself over the
                    // bound: the rest of that line goes as an overlong one.
                    keep(p, q - p, false);
                    state = State::skip_line;
                    break;
                }
                record.raw.append(p, q - p);  // what follows the line end is read again
                field().append(p, q - p);
                position_ = q - base;
                return end_at_quote_line("within " + std::to_string(max_record_bytes_) + " bytes");
            }
            for (const char* c = p; c != q; ++c)
                line_ += *c == '\n';
            if (q != p) {
                keep(p, q - p, true);
                last_was_lf = q[-1] == '\n';
            }
            position_ = q - base;
            if (q != end) {
                keep(q, 1, false);
                ++position_;
                state = State::quote_seen;
            }
            break;
        }
        case State::quote_seen: {
            const char c = *p;  // p may be gone with the buffer once lf_follows reads on
            ++position_;
            if (c == '"') {
                keep(&c, 1, true);
                state = State::quoted;
                last_was_lf = false;
            } else if (c == delimiter) {
                keep(&c, 1, false);
                end_field();
                state = State::field_start;
            } else if (c == '\n' || (c == '\r' && lf_follows())) {
                return end_record();
            } else {
                keep(&c, 1, false);
                fail("text after the closing quote of a field");
                state = State::skip_line;
            }
            break;
        }
        case State::skip_line: {
            const char* q = p;
            while (q != end && *q != '\n' && *q != '\r')
                ++q;
            keep(p, q - p, false);
            position_ = q - base;
            if (q == end)
                break;
            ++position_;
            if (*q == '\n' || lf_follows())
                return end_record();
            keep("\r", 1, false);
            break;
        }
        }
    }

    if (state == State::quoted && line_end_seen && !read_failed_)
        return end_at_quote_line("at the end of the input");
    // The input ends without a line break that ends the record; one
    // inside an open quoted field does not start a line of the record.
    if (read_failed_) {
        record.input_failed = true;
        record.error = std::string("the input failed in the middle of this record: ") +
                       (read_error_ != 0 ? strerror(read_error_) : "an input error");
    }
    record.last_line = state == State::quoted && last_was_lf ? line_ - 1 : line_;
    if (state == State::quoted)
        fail("the quoted field opened on line " + std::to_string(quote_line) + " is not closed at the end of the input");
    if (state != State::skip_line)
        ++count;
    record.fields.resize(overlong ? 0 : count);
    return true;
}

}  // namespace tovanhost
