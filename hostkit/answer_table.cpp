/*
 * Reads tables of recorded answers into AnswerLine records and writes lines back in the same
 * format. parse_answer_table splits the text with take_line. It hands lines starting with '#' to
 * read_header_line and every other non-empty line to read_line. read_line splits the line into
 * fields and parses them with read_hex, read_status and read_setting. The first malformed line
 * throws with its 1-based line number. answer_line_text and answer_fields_text write upper-case,
 * zero-padded hexadecimal, which read_hex accepts, so a written line reads back to the same
 * values.
 */
#include "hostkit/answer_table.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <stdexcept>

#include "hostkit/text_lines.h"

namespace hostkit {

namespace {

std::string after_prefix(std::string_view line, const char* prefix)
{
    // Empty means either the prefix is absent or nothing follows it. read_header_line treats empty
    // as not found yet.
    if (line.compare(0, strlen(prefix), prefix) != 0)
        return {};
    return std::string(line.substr(strlen(prefix)));
}

// The fields of a line, split at spaces and tabs.
std::vector<std::string_view> fields_of(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t at = 0;
    while (at < line.size()) {
        const size_t start = line.find_first_not_of(" \t", at);
        if (start == std::string_view::npos)
            break;
        // find_first_of gives npos for the last field; min turns that into the line's size.
        const size_t end = std::min(line.find_first_of(" \t", start), line.size());
        fields.push_back(line.substr(start, end - start));
        at = end;
    }
    return fields;
}

// One to `digits` hexadecimal digits, nothing else.
bool read_hex(std::string_view field, size_t digits, uint64_t& value)
{
    // Limiting the width bounds the value, so the shift never loses digits: 16 digits fill exactly
    // 64 bits.
    if (field.empty() || field.size() > digits)
        return false;
    value = 0;
    for (char c : field) {
        const int digit = c >= '0' && c <= '9' ? c - '0'
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                 : -1;
        if (digit < 0)
            return false;
        // For "1F", value becomes 1 and then 0x1F, which is 31.
        value = value << 4 | static_cast<unsigned>(digit);
    }
    return true;
}

// A decimal status within 32 bits: a value beyond them is no status a
// module returns, however a conversion would wrap it.
bool read_status(std::string_view field, int32_t& status)
{
    const bool negative = !field.empty() && field[0] == '-';
    if (negative)
        field.remove_prefix(1);
    // Ten digits keep the value below 10^10, which int64_t holds, so the range test sees the true
    // value. "-2147483648" passes and "2147483648" fails.
    if (field.empty() || field.size() > 10)
        return false;
    int64_t value = 0;
    for (char c : field) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    value = negative ? -value : value;
    if (value < INT32_MIN || value > INT32_MAX)
        return false;
    status = static_cast<int32_t>(value);
    return true;
}

// BITS STATUS MARKS X87 SSE, from `fields[at]` on.
bool read_answer(const std::vector<std::string_view>& fields, size_t at, CallAnswer& answer)
{
    uint64_t bits, marks, x87, sse;
    // Up to four hexadecimal digits give the two marks bytes, args[0]'s in the high byte. "0100"
    // gives 0x01 and 0x00. "1" gives 0x00 and 0x01.
    if (!read_hex(fields[at], 16, bits) || !read_status(fields[at + 1], answer.status) ||
        !read_hex(fields[at + 2], 4, marks) || !read_hex(fields[at + 3], 2, x87) || !read_hex(fields[at + 4], 2, sse))
        return false;
    // Copying the bits keeps the exact pattern, NaN payloads included.
    memcpy(&answer.result, &bits, sizeof bits);
    answer.marks[0] = static_cast<uint8_t>(marks >> 8);
    answer.marks[1] = static_cast<uint8_t>(marks);
    answer.x87_flags = static_cast<uint8_t>(x87);
    answer.sse_flags = static_cast<uint8_t>(sse);
    return true;
}

// "nearest/64" -> both parts of the setting.
bool read_setting(std::string_view name, FpSetting& setting)
{
    const size_t slash = name.find('/');
    if (slash == std::string_view::npos)
        return false;
    // Only the first slash splits the name: "nearest/64" gives "nearest" and "64".
    setting.rounding = parse_rounding(std::string(name.substr(0, slash)));
    setting.precision_bits = parse_precision(std::string(name.substr(slash + 1)));
    return setting.rounding && setting.precision_bits;
}

// A B SETTING and two answers: thirteen fields, and nothing after them.
bool read_line(std::string_view line, AnswerLine& answer_line)
{
    // 3 + 2 * 5 = 13 fields: fields 3 to 7 hold LOGBETA's answer and 8 to 12 hold BETA's. The
    // count is tested first, so read_answer's fixed offsets stay inside the vector.
    constexpr size_t kFields = 3 + 2 * 5;
    const std::vector<std::string_view> fields = fields_of(line);
    if (fields.size() != kFields || !read_hex(fields[0], 16, answer_line.a_bits) ||
        !read_hex(fields[1], 16, answer_line.b_bits) || !read_setting(fields[2], answer_line.setting) ||
        !read_answer(fields, 3, answer_line.answers[0]) || !read_answer(fields, 8, answer_line.answers[1]))
        return false;
    // The name is kept as written so answer_line_text reproduces the field.
    answer_line.setting_name = std::string(fields[2]);
    return true;
}

// The header lines that say what the answers were recorded with.
void read_header_line(std::string_view line, AnswerTable& table)
{
    // For these three, the first line with the prefix wins and later ones are ignored.
    if (table.processor.empty())
        table.processor = after_prefix(line, kProcessorPrefix);
    if (table.log_form.empty())
        table.log_form = after_prefix(line, kLogFormPrefix);
    if (table.module_sha256.empty())
        table.module_sha256 = after_prefix(line, kModuleHashPrefix);
    const std::string count = after_prefix(line, kResultLinesPrefix);
    uint64_t value = 0;
    // At most nine digits keep the value below 10^9. The last valid count line wins; anything else
    // leaves declared_lines unset.
    if (!count.empty() && count.size() <= 9 && count.find_first_not_of("0123456789") == std::string::npos) {
        for (char c : count)
            value = value * 10 + static_cast<unsigned>(c - '0');
        table.declared_lines = value;
    }
}

}  // namespace

AnswerTable parse_answer_table(std::string_view text)
{
    AnswerTable table;
    size_t number = 0;
    while (!text.empty()) {
        const std::string_view line = take_line(text);
        // Blank and comment lines are counted too, so error messages point at the text's own line
        // numbers.
        ++number;
        if (line.empty())
            continue;
        if (line[0] == '#') {
            read_header_line(line, table);
            continue;
        }
        AnswerLine answer_line;
        answer_line.line_number = number;
        if (!read_line(line, answer_line))
            throw std::runtime_error("line " + std::to_string(number) + " is not a reference result");
        table.lines.push_back(answer_line);
    }
    // Without a processor or a log form, Tolerance::between has nothing to compare.
    if (table.lines.empty())
        throw std::runtime_error("it holds no results");
    // Without them no comparison can tell what another processor may change.
    if (table.processor.empty())
        throw std::runtime_error("it names no processor (no line \"" + std::string(kProcessorPrefix) + "...\")");
    if (table.log_form.empty())
        throw std::runtime_error("it names no form of the C library's log (no line \"" +
                                 std::string(kLogFormPrefix) + "...\")");
    return table;
}

std::string answer_fields_text(const CallAnswer& a)
{
    // The longest output is 16 + 1 + 11 + 1 + 4 + 1 + 2 + 1 + 2 = 39 characters plus the
    // terminator.
    char text[64];
    snprintf(text, sizeof text, "%016" PRIX64 " %d %02X%02X %02X %02X", a.bits(), static_cast<int>(a.status),
             a.marks[0], a.marks[1], a.x87_flags, a.sse_flags);
    return text;
}

std::string answer_line_text(uint64_t a_bits, uint64_t b_bits, const std::string& setting_name,
                             const CallAnswer answers[2])
{
    char arguments[48];
    // Two 16-digit fields, two spaces and the terminator need 35 bytes.
    snprintf(arguments, sizeof arguments, "%016" PRIX64 " %016" PRIX64 " ", a_bits, b_bits);
    return arguments + setting_name + ' ' + answer_fields_text(answers[0]) + ' ' + answer_fields_text(answers[1]);
}

}  // namespace hostkit
