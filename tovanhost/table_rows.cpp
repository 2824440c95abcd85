/*
 * Maps table rows to calls of the host. find_columns resolves the two argument columns once, from
 * the header or the first row, into a Columns whose width and indices every later call relies on.
 * Each row may then go through fit_to_width, after which check_row either gives why it cannot be
 * evaluated or fills the two arguments. original_fields gives what is written back for a row, and
 * line_text names its lines in messages.
 */
#include "tovanhost/table_rows.h"

#include "tovanhost/host_kit.h"
#include "tovanhost/number_text.h"
#include "tovanhost/shell_words.h"
#include "tovanhost/shown_text.h"

namespace tovanhost {

namespace {

// Turns a 1-based position into a 0-based index: "3" with width 5 gives 2, while "0", "6", "" or "
// 3" give nothing. The nine-digit cap keeps std::stoul far from overflowing.
std::optional<size_t> position(const std::string& text, size_t width)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const size_t n = std::stoul(text);
    if (n == 0 || n > width)
        return std::nullopt;
    return n - 1;
}

// The header's names as a message lists them: the first kListedColumns,
// then how many more, so that a file of 100 000 columns gives one line.
std::string header_list(const CsvRecord& header)
{
    constexpr size_t kListedColumns = 20;
    std::string list;
    for (size_t i = 0; i < header.fields.size() && i < kListedColumns; ++i)
        list += (i == 0 ? "" : ", ") + shown_text(std::string(trim(header.fields[i])), 20);
    if (header.fields.size() > kListedColumns)
        list += " and " + std::to_string(header.fields.size() - kListedColumns) + " more";
    return list;
}

// A header of one field that holds another common delimiter: the file is
// most likely delimited by it.
std::string delimiter_hint(const CsvRecord& header, char delimiter)
{
    // Only a header read as a single field under the default comma gets a hint; the first of ';',
    // tab and '|' found in its raw text is suggested.
    if (header.fields.size() != 1 || delimiter != ',')
        return {};
    for (const char* hint : {";", "\t", "|"})
        if (header.raw.find(hint[0]) != std::string::npos)
            return std::string("; the header holds ") + (hint[0] == '\t' ? "tabs" : std::string("'") + hint + "'") +
                   " but no comma: try -d " + shell_quoted(hint[0] == '\t' ? "\\t" : hint);
    return {};
}

}  // namespace

std::optional<Columns> find_columns(const CsvRecord& header, const std::string& a, const std::string& b,
                                    bool has_header, char delimiter, std::string& problem, bool& ambiguous)
{
    // Cleared first, so on every other failure the caller sees it false.
    ambiguous = false;
    // A header the reader could not parse has no columns to search.
    if (!header.error.empty()) {
        problem = (has_header ? "header: " : "first row: ") + header.error;
        return std::nullopt;
    }
    Columns columns;
    // Every row must later have exactly this many fields; check_row rejects the others.
    columns.width = header.fields.size();
    const std::string* wanted[2] = {&a, &b};
    for (int k = 0; k < 2; ++k) {
        const std::string& name = *wanted[k];
        // #N is a position, whatever the header's names.
        if (name.size() > 1 && name[0] == '#') {
            if (const auto at = position(name.substr(1), columns.width)) {
                columns.index[k] = *at;
                // Without a header, "#3" is named "3".
                columns.name[k] = has_header ? std::string(trim(header.fields[*at])) : name.substr(1);
                continue;
            }
            problem = "no column " + shown_text(name) + ": positions go from #1 to #" + std::to_string(columns.width);
            return std::nullopt;
        }
        // Every match is counted, so a name the header repeats is reported rather than the first
        // one taken.
        size_t found = 0;
        if (has_header)
            for (size_t i = 0; i < header.fields.size(); ++i)
                if (same_name(trim(header.fields[i]), trim(name))) {
                    columns.index[k] = i;
                    ++found;
                }
        if (found > 1) {
            problem = "the header row names more than one column " + shown_text(name);
            return std::nullopt;
        }
        if (found == 1) {
            // A name that is also the position of another column: either
            // reading could be meant, and a wrong guess gives wrong numbers.
            const auto at = position(std::string(trim(name)), columns.width);
            // With header "x,1,y" and --a 1, the name matches index 1 while position 1 is index 0,
            // so the caller must choose. A name "2" found at index 1 is also position 2, the same
            // column, and passes.
            if (at && *at != columns.index[k]) {
                const std::string option = k == 0 ? "--a" : "--b";
                problem = option + " " + shown_text(name) + " names column " + std::to_string(columns.index[k] + 1) +
                          " and is also the position of column " + std::to_string(*at + 1) + " (" +
                          shown_text(std::string(trim(header.fields[*at])), 20) + "): say which, " + option +
                          " " + shell_quoted("#" + std::to_string(columns.index[k] + 1)) + " or " + option + " " +
                          shell_quoted("#" + std::to_string(*at + 1));
                ambiguous = true;
                return std::nullopt;
            }
            columns.name[k] = std::string(trim(header.fields[columns.index[k]]));
            continue;
        }
        // A name the header lacks is tried as a plain position.
        if (const auto at = position(name, columns.width)) {
            columns.index[k] = *at;
            columns.name[k] = has_header ? std::string(trim(header.fields[*at])) : name;
            continue;
        }
        if (has_header)
            problem = "the header row names no column " + shown_text(name) + " (its columns: " + header_list(header) +
                      "); choose with --a and --b, by name or position" + delimiter_hint(header, delimiter);
        else
            problem = "no column " + shown_text(name) + ": without a header row, --a and --b are positions from 1 to " +
                      std::to_string(columns.width);
        return std::nullopt;
    }
    return columns;
}

std::string line_text(const CsvRecord& record)
{
    if (record.first_line == record.last_line)
        return "line " + std::to_string(record.first_line);
    return "lines " + std::to_string(record.first_line) + "-" + std::to_string(record.last_line);
}

std::optional<std::string> check_row(const CsvRecord& record, const Columns& columns,
                                     const MissingTexts& missing, std::vector<double>& args,
                                     char decimal_mark)
{
    // Checks run in order: reader error, blank line, width, then each argument cell.
    if (!record.error.empty())
        return record.error;
    if (record.blank)
        return std::string("empty line");
    if (record.fields.size() != columns.width)
        return std::to_string(record.fields.size()) + (record.fields.size() == 1 ? " field" : " fields") +
               " where the header has " + std::to_string(columns.width);
    // On success args holds exactly two values, a then b; on failure it may hold only the first.
    args.clear();
    for (int k = 0; k < 2; ++k) {
        const std::string& text = record.fields[columns.index[k]];
        if (missing.contains(trim(text))) {
            // The host's missing value is the double whose bits are MCN_MISSING_VALUE_BITS, taken
            // without numeric conversion.
            args.push_back(__builtin_bit_cast(double, MCN_MISSING_VALUE_BITS));
            continue;
        }
        const auto value = parse_number(text, decimal_mark);
        if (!value) {
            const std::string why = number_problem(text, decimal_mark);
            return "column " + shown_text(columns.name[k]) + ": '" + shown_text(text) + "' is not a number" +
                   (why.empty() ? "" : ": " + why);
        }
        args.push_back(*value);
    }
    return std::nullopt;
}

void fit_to_width(CsvRecord& record, size_t width)
{
    // Errored and blank records are left as they are, for check_row to report.
    if (!record.error.empty() || record.blank)
        return;
    // One non-empty extra field keeps the whole record, so nothing is dropped.
    for (size_t i = width; i < record.fields.size(); ++i)
        if (!record.fields[i].empty())
            return;
    // With width 3, fields a,b,c,"","" become a,b,c, and fields a,b become a,b,"".
    record.fields.resize(width);
}

std::vector<std::string> original_fields(const CsvRecord& record, const Columns& columns)
{
    std::vector<std::string> fields;
    // An errored record, or one wider than the header, is written back as its raw text in the
    // first column.
    if (record.error.empty() && record.fields.size() <= columns.width)
        fields = record.fields;
    else
        fields.push_back(record.raw);
    // The remaining columns are padded with empty fields, so the row always has width fields.
    fields.resize(columns.width);
    return fields;
}

}  // namespace tovanhost
