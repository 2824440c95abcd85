#include "hostkit/csv_reader.h"

#include <errno.h>

namespace hostkit {

namespace {

constexpr size_t kBufferSize = 64 * 1024;

enum class State {
    field_start,  // nothing of the current field read yet
    unquoted,     // inside a field that did not start with a quote
    quoted,       // inside a quoted field
    quote_seen,   // a quote inside a quoted field: its end, or the first of two
    skip_line,    // after an error: the rest of the line is dropped
};

}  // namespace

CsvReader::CsvReader(FILE* input, size_t max_record_bytes)
    : input_(input), max_record_bytes_(max_record_bytes), buffer_(kBufferSize)
{
}

bool CsvReader::fill()
{
    if (position_ < end_)
        return true;
    position_ = 0;
    errno = 0;
    end_ = fread(buffer_.data(), 1, buffer_.size(), input_);
    if (end_ == 0 && ferror(input_)) {
        read_failed_ = true;
        read_error_ = errno;
    }
    return end_ != 0;
}

int CsvReader::get()
{
    return fill() ? static_cast<unsigned char>(buffer_[position_++]) : EOF;
}

int CsvReader::peek()
{
    return fill() ? static_cast<unsigned char>(buffer_[position_]) : EOF;
}

bool CsvReader::next(CsvRecord& record)
{
    if (at_start_) {
        at_start_ = false;
        // A UTF-8 byte order mark is not part of the first field.
        if (fill() && end_ - position_ >= 3 && buffer_[position_] == '\xEF' && buffer_[position_ + 1] == '\xBB' &&
            buffer_[position_ + 2] == '\xBF')
            position_ += 3;
    }
    record.fields.clear();
    record.error.clear();
    record.blank = false;
    if (peek() == EOF)
        return false;
    record.first_line = line_;

    std::string field;
    size_t bytes = 0;  // of the record, terminator aside
    bool overlong = false;
    unsigned long quote_line = 0;
    State state = State::field_start;

    auto fail = [&](const std::string& message) {
        if (record.error.empty())
            record.error = message;
    };
    auto keep = [&](char c) {
        if (!overlong)
            field.push_back(c);
    };
    auto end_field = [&] {
        if (!overlong)
            record.fields.push_back(std::move(field));
        field.clear();
    };
    // LF, or CR then LF: the end of a record outside quotes.
    auto line_break = [&](int c) {
        if (c == '\r' && peek() == '\n')
            get();
        else if (c != '\n')
            return false;
        record.last_line = line_++;
        record.blank = bytes == 0;
        return true;
    };

    int previous = EOF;
    for (;;) {
        const int c = get();
        if (c == EOF)
            break;
        previous = c;
        if (state != State::quoted && state != State::skip_line && line_break(c)) {
            end_field();
            return true;
        }
        if (++bytes > max_record_bytes_ && !overlong) {
            overlong = true;
            fail("record longer than " + std::to_string(max_record_bytes_) + " bytes");
        }
        const char ch = static_cast<char>(c);
        switch (state) {
        case State::field_start:
        case State::unquoted:
            if (ch == ',') {
                end_field();
                state = State::field_start;
            } else if (ch == '"' && state == State::field_start) {
                quote_line = line_;
                state = State::quoted;
            } else if (ch == '"') {
                fail("a quote inside a field that does not start with one");
                state = State::skip_line;
            } else {
                keep(ch);
                state = State::unquoted;
            }
            break;
        case State::quoted:
            if (ch == '"') {
                state = State::quote_seen;
            } else {
                if (ch == '\n')
                    ++line_;
                keep(ch);
            }
            break;
        case State::quote_seen:
            if (ch == '"') {
                keep('"');
                state = State::quoted;
            } else if (ch == ',') {
                end_field();
                state = State::field_start;
            } else {
                fail("text after the closing quote of a field");
                state = State::skip_line;
            }
            break;
        case State::skip_line:
            if (line_break(c))
                return true;
            break;
        }
    }

    // The input ends without a line break that ends the record; one
    // inside an open quoted field does not start a line of the record.
    record.last_line = previous == '\n' ? line_ - 1 : line_;
    if (state == State::quoted)
        fail("the quoted field opened on line " + std::to_string(quote_line) + " is not closed at the end of the input");
    if (state != State::skip_line)
        end_field();
    return true;
}

}  // namespace hostkit
