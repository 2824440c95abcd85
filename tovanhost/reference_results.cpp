#include "tovanhost/reference_results.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <sstream>
#include <stdexcept>

#include "hostkit/user_files.h"

namespace tovanhost {

namespace {

constexpr const char* kProcessorPrefix = "# processor: ";
constexpr const char* kLogFormPrefix = "# C library log: ";
constexpr uint8_t kExceptionBits = kExceptionFlags;
// The release's are some hundred kilobytes.
constexpr uint64_t kLargestReferenceResults = uint64_t{64} << 20;

std::string after_prefix(const std::string& line, const char* prefix)
{
    if (line.compare(0, strlen(prefix), prefix) != 0)
        return {};
    return line.substr(strlen(prefix));
}

bool read_answer(const char*& text, CallAnswer& answer)
{
    unsigned marks, x87, sse;
    int used = 0;
    if (sscanf(text, " %16" SCNx64 " %" SCNd32 " %4x %2x %2x%n", &answer.bits, &answer.status, &marks, &x87, &sse,
               &used) != 5)
        return false;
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

bool one_ulp_apart(uint64_t x, uint64_t y)
{
    const bool nan = ((x >> 52) & 0x7FF) == 0x7FF && (x << 12) != 0;
    if (nan || (x >> 63) != (y >> 63))
        return false;
    return x - y == 1 || y - x == 1;
}

}  // namespace

ReferenceResults read_reference_results(const std::string& path)
{
    const hostkit::FileContents file = hostkit::read_small_file(path, kLargestReferenceResults);
    if (!file.ok())
        throw std::runtime_error(file.missing ? "cannot open it" : file.error);
    std::istringstream in(file.bytes);
    ReferenceResults results;
    std::string line;
    size_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        if (line[0] == '#') {
            if (results.processor.empty())
                results.processor = after_prefix(line, kProcessorPrefix);
            if (results.log_form.empty())
                results.log_form = after_prefix(line, kLogFormPrefix);
            continue;
        }
        ReferenceLine reference;
        reference.line_number = number;
        char setting_name[16];
        int used = 0;
        const char* text = line.c_str();
        bool good = sscanf(text, "%16" SCNx64 " %16" SCNx64 " %15s%n", &reference.a_bits, &reference.b_bits,
                           setting_name, &used) == 3;
        text += used;
        good = good && read_setting(setting_name, reference.setting) && read_answer(text, reference.answers[0]) &&
               read_answer(text, reference.answers[1]);
        while (good && (*text == ' ' || *text == '\t'))
            ++text;
        if (!good || *text != '\0')
            throw std::runtime_error("line " + std::to_string(number) + " is not a reference result");
        reference.setting_name = setting_name;
        results.lines.push_back(reference);
    }
    if (in.bad())
        throw std::runtime_error("cannot read it");
    if (results.lines.empty())
        throw std::runtime_error("it holds no results");
    return results;
}

CallAnswer answer_of(mcn_callback callback, double a, double b)
{
    mcn_call record{};
    record.args[0].value = &a;
    record.args[1].value = &b;
    double result;
    memset(&result, 0x5A, sizeof result);
    // Every exception flag cleared in both units, the controls left alone.
    uint32_t sse_control;
    __asm__ __volatile__("stmxcsr %0" : "=m"(sse_control));
    sse_control &= ~static_cast<uint32_t>(kExceptionBits);
    __asm__ __volatile__("fnclex\n\tldmxcsr %0" : : "m"(sse_control));
    CallAnswer answer;
    answer.status = callback(&record, &result);
    uint16_t x87_status;
    uint32_t sse_status;
    __asm__ __volatile__("fnstsw %0" : "=m"(x87_status));
    __asm__ __volatile__("stmxcsr %0" : "=m"(sse_status));
    answer.x87_flags = static_cast<uint8_t>(x87_status & kExceptionBits);
    answer.sse_flags = static_cast<uint8_t>(sse_status & kExceptionBits);
    memcpy(&answer.bits, &result, sizeof answer.bits);
    answer.marks[0] = record.args[0].flags;
    answer.marks[1] = record.args[1].flags;
    return answer;
}

bool differs_by_one_ulp(const CallAnswer& expected, const CallAnswer& got)
{
    if (expected.status != got.status || expected.marks[0] != got.marks[0] || expected.marks[1] != got.marks[1] ||
        !one_ulp_apart(expected.bits, got.bits))
        return false;
    return (expected.x87_flags | kUnderflowFlag) == (got.x87_flags | kUnderflowFlag) &&
           (expected.sse_flags | kUnderflowFlag) == (got.sse_flags | kUnderflowFlag);
}

std::string parts_that_differ(const CallAnswer& e, const CallAnswer& g)
{
    std::string s;
    auto add = [&](bool differs, const char* what) {
        if (differs)
            s += s.empty() ? what : std::string(", ") + what;
    };
    add(e.bits != g.bits, "result");
    add(e.status != g.status, "status");
    add(e.marks[0] != g.marks[0] || e.marks[1] != g.marks[1], "marks");
    add(e.x87_flags != g.x87_flags, "x87 flags");
    add(e.sse_flags != g.sse_flags, "SSE flags");
    return s;
}

}  // namespace tovanhost
