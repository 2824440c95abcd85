#include "tovanhost/csv_writer.h"

namespace tovanhost {

void append_csv_field(std::string& out, std::string_view field, char delimiter)
{
    // One pass over the field, most of which are short numbers.
    bool plain = true;
    for (const char c : field)
        if (c == delimiter || c == '"' || c == '\n' || c == '\r') {
            plain = false;
            break;
        }
    if (plain) {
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

void append_csv_fields(std::string& out, const std::string* fields, size_t count, char delimiter)
{
    for (size_t i = 0; i < count; ++i) {
        if (i != 0)
            out += delimiter;
        append_csv_field(out, fields[i], delimiter);
    }
}

void append_csv_row(std::string& out, const std::vector<std::string>& fields, char delimiter)
{
    append_csv_fields(out, fields.data(), fields.size(), delimiter);
    out += '\n';
}

}  // namespace tovanhost
