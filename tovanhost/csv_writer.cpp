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

void append_tsv_field(std::string& out, std::string_view field)
{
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
