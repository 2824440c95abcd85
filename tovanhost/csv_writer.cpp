#include "tovanhost/csv_writer.h"

#include <stdint.h>
#include <string.h>

namespace tovanhost {

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// Whether any byte of `field` is one for which `special` holds, where
// each special byte is either below 0x23 (a quote, CR, LF, a tab) or
// `delimiter`.  Eight bytes a step: a word with no byte below 0x23 and
// none equal to the delimiter is passed at once; most fields are
// numbers, which have neither.  (A byte b of x is below n when the top
// bit of (x - n * kOnes) & ~x is set for it, the first such byte at
// least; either way the exact test decides.)
template <class Special>
bool holds_special(std::string_view field, char delimiter, Special special)
{
    const char* const p = field.data();
    const size_t n = field.size();
    if (n < 8) {
        for (size_t i = 0; i < n; ++i)
            if (special(p[i]))
                return true;
        return false;
    }
    const uint64_t delimiters = kOnes * static_cast<unsigned char>(delimiter);
    // The last word overlaps the one before it, so that no byte is left over.
    for (size_t i = 0;; i += 8) {
        if (i > n - 8)
            i = n - 8;
        uint64_t word;
        memcpy(&word, p + i, 8);
        const uint64_t other = word ^ delimiters;
        if ((((word - 0x23 * kOnes) & ~word) | ((other - kOnes) & ~other)) & kHighBits)
            for (size_t k = i; k < i + 8; ++k)
                if (special(p[k]))
                    return true;
        if (i == n - 8)
            return false;
    }
}

}  // namespace

void append_csv_field(std::string& out, std::string_view field, char delimiter)
{
    if (!holds_special(field, delimiter,
                       [delimiter](char c) { return c == delimiter || c == '"' || c == '\n' || c == '\r'; })) {
        out.append(field);
        return;
    }
    out += '"';
    for (const char c : field) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

void append_tsv_field(std::string& out, std::string_view field)
{
    if (!holds_special(field, '\t', [](char c) { return c == '\t' || c == '\r' || c == '\n'; })) {
        out.append(field);
        return;
    }
    for (const char c : field) {
        if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
}

void append_field(std::string& out, std::string_view field, char delimiter, TextForm form)
{
    if (form == TextForm::csv)
        append_csv_field(out, field, delimiter);
    else
        append_tsv_field(out, field);
}

void append_csv_fields(std::string& out, const std::string* fields, size_t count, char delimiter, TextForm form)
{
    for (size_t i = 0; i < count; ++i) {
        if (i != 0)
            out += delimiter;
        append_field(out, fields[i], delimiter, form);
    }
}

void append_csv_row(std::string& out, const std::vector<std::string>& fields, char delimiter, TextForm form)
{
    append_csv_fields(out, fields.data(), fields.size(), delimiter, form);
    out += '\n';
}

}  // namespace tovanhost
