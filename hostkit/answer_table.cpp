#include "hostkit/answer_table.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <stdexcept>

namespace hostkit {

namespace {

std::string after_prefix(std::string_view line, const char* prefix)
{
    if (line.compare(0, strlen(prefix), prefix) != 0)
        return {};
    return std::string(line.substr(strlen(prefix)));
}

bool read_answer(const char*& text, CallAnswer& answer)
{
    uint64_t bits;
    unsigned marks, x87, sse;
    int used = 0;
    if (sscanf(text, " %16" SCNx64 " %" SCNd32 " %4x %2x %2x%n", &bits, &answer.status, &marks, &x87, &sse,
               &used) != 5)
        return false;
    memcpy(&answer.result, &bits, sizeof bits);
    answer.marks[0] = static_cast<uint8_t>(marks >> 8);
    answer.marks[1] = static_cast<uint8_t>(marks);
    answer.x87_flags = static_cast<uint8_t>(x87);
    answer.sse_flags = static_cast<uint8_t>(sse);
    text += used;
    return true;
}

// "nearest/64" -> both parts of the setting.
bool read_setting(const std::string& name, FpSetting& setting)
{
    const size_t slash = name.find('/');
    if (slash == std::string::npos)
        return false;
    setting.rounding = parse_rounding(name.substr(0, slash));
    setting.precision_bits = parse_precision(name.substr(slash + 1));
    return setting.rounding && setting.precision_bits;
}

bool read_line(const std::string& line, AnswerLine& answer_line)
{
    char setting_name[16];
    int used = 0;
    const char* text = line.c_str();
    bool good = sscanf(text, "%16" SCNx64 " %16" SCNx64 " %15s%n", &answer_line.a_bits, &answer_line.b_bits,
                       setting_name, &used) == 3;
    text += used;
    good = good && read_setting(setting_name, answer_line.setting) && read_answer(text, answer_line.answers[0]) &&
           read_answer(text, answer_line.answers[1]);
    while (good && (*text == ' ' || *text == '\t'))
        ++text;
    if (!good || *text != '\0')
        return false;
    answer_line.setting_name = setting_name;
    return true;
}

}  // namespace

AnswerTable parse_answer_table(std::string_view text)
{
    AnswerTable table;
    size_t number = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string line(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        if (line[0] == '#') {
            if (table.processor.empty())
                table.processor = after_prefix(line, kProcessorPrefix);
            if (table.log_form.empty())
                table.log_form = after_prefix(line, kLogFormPrefix);
            continue;
        }
        AnswerLine answer_line;
        answer_line.line_number = number;
        if (!read_line(line, answer_line))
            throw std::runtime_error("line " + std::to_string(number) + " is not a reference result");
        table.lines.push_back(answer_line);
    }
    if (table.lines.empty())
        throw std::runtime_error("it holds no results");
    return table;
}

std::string answer_fields_text(const CallAnswer& a)
{
    char text[64];
    snprintf(text, sizeof text, "%016" PRIX64 " %d %02X%02X %02X %02X", a.bits(), static_cast<int>(a.status),
             a.marks[0], a.marks[1], a.x87_flags, a.sse_flags);
    return text;
}

std::string answer_line_text(uint64_t a_bits, uint64_t b_bits, const std::string& setting_name,
                             const CallAnswer answers[2])
{
    char arguments[48];
    snprintf(arguments, sizeof arguments, "%016" PRIX64 " %016" PRIX64 " ", a_bits, b_bits);
    return arguments + setting_name + ' ' + answer_fields_text(answers[0]) + ' ' + answer_fields_text(answers[1]);
}

}  // namespace hostkit
