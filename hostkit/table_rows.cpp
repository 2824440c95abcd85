/*
 * Maps the table command's CSV records to two-argument calls. find_columns reads the header once
 * and produces the Columns every later call needs. For each data row, check_row decides whether it
 * can be evaluated and fills the arguments, and original_fields gives the fields to echo back.
 * line_text and status_text format what is reported.
 */
#include "hostkit/table_rows.h"

#include "hostkit/number_text.h"
#include "hostkit/shown_text.h"

namespace hostkit {

namespace {

constexpr const char* kColumnNames[2] = {"a", "b"};

bool is_column(const std::string& header_field, const char* name)
{
    const std::string_view text = trim(header_field);
    // Takes a trimmed field of exactly one character equal to the name or its uppercase form. For
    // example, " B " matches "b", but "bb" or "ab" does not.
    return text.size() == 1 && (text[0] == name[0] || text[0] == name[0] - 'a' + 'A');
}

}  // namespace

std::optional<Columns> find_columns(const CsvRecord& header, std::string& problem)
{
    if (!header.error.empty()) {
        problem = "header: " + header.error;
        return std::nullopt;
    }
    Columns columns;
    // Every data row must have exactly this many fields; check_row enforces it.
    columns.width = header.fields.size();
    // Each name must occur exactly once. A header "a,b,A" finds a twice and is refused with "names
    // more than one column a".
    for (int k = 0; k < 2; ++k) {
        int found = 0;
        for (size_t i = 0; i < header.fields.size(); ++i)
            if (is_column(header.fields[i], kColumnNames[k])) {
                columns.index[k] = i;
                ++found;
            }
        if (found != 1) {
            problem = std::string("the header row ") + (found == 0 ? "names no column " : "names more than one column ") +
                      kColumnNames[k];
            return std::nullopt;
        }
    }
    return columns;
}

std::string line_text(const CsvRecord& record)
{
    if (record.first_line == record.last_line)
        return "line " + std::to_string(record.first_line);
    return "lines " + std::to_string(record.first_line) + "-" + std::to_string(record.last_line);
}

std::string status_text(const CallOutcome& outcome)
{
    std::string text = std::to_string(outcome.status);
    if (outcome.status != 0)
        if (const size_t marked = outcome.first_marked())
            text += std::string(" (") + kColumnNames[marked - 1] + " marked)";
    return text;
}

std::optional<std::string> check_row(const CsvRecord& record, const Columns& columns, std::vector<double>& args)
{
    // The checks run in order: the reader's own error, a blank line, the field count, then the
    // numbers. The caller uses args only when nothing is returned.
    if (!record.error.empty())
        return record.error;
    if (record.blank)
        return std::string("empty line");
    if (record.fields.size() != columns.width)
        return std::to_string(record.fields.size()) + (record.fields.size() == 1 ? " field" : " fields") +
               " where the header has " + std::to_string(columns.width);
    args.clear();
    for (int k = 0; k < 2; ++k) {
        const std::string& text = record.fields[columns.index[k]];
        const auto value = parse_number(text);
        if (!value)
            return std::string("column ") + kColumnNames[k] + ": '" + shown_text(text) + "' is not a number";
        args.push_back(*value);
    }
    return std::nullopt;
}

std::vector<std::string> original_fields(const CsvRecord& record, const Columns& columns)
{
    std::vector<std::string> fields;
    // A record the reader flagged keeps none of its fields. The resize makes every echoed row
    // exactly header width, so 3 fields under a 4-column header gain one empty field.
    if (record.error.empty())
        fields = record.fields;
    fields.resize(columns.width);
    return fields;
}

}  // namespace hostkit
