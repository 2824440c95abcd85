/*
 * Joins a row's fields with commas and ends it with LF, writing each field as is, or quoted with
 * inner quotes doubled when it holds a comma, quote, CR or LF.
 */
#include "hostkit/csv_writer.h"

namespace hostkit {

namespace {

void write_field(std::ostream& out, const std::string& field)
{
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        out << field;
        return;
    }
    out << '"';
    for (const char c : field) {
        // Example: a"b is written as "a""b", which CsvReader reads back as a"b.
        if (c == '"')
            out << '"';
        out << c;
    }
    out << '"';
}

}  // namespace

void write_csv_row(std::ostream& out, const std::vector<std::string>& fields)
{
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i != 0)
            out << ',';
        write_field(out, fields[i]);
    }
    out << '\n';
}

}  // namespace hostkit
