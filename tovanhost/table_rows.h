// How the rows of a table map to calls: where the two arguments are,
// which cells are missing values, whether a row can be evaluated, and
// what is written back for it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "tovanhost/csv_reader.h"
#include "tovanhost/host_kit.h"
#include "tovanhost/missing_texts.h"

namespace tovanhost {

// Where the arguments are in each row.
struct Columns {
    size_t width = 0;          // fields per row, from the header (or the first row)
    size_t index[2] = {0, 0};  // of the first and the second argument
    std::string name[2] = {"a", "b"};  // as messages name them
};

// The columns chosen by `a` and `b`, each a header name (any case, spaces
// around ignored), a 1-based position, or #N, a position whatever the
// names; nothing, with `problem` set, when one is not there or is named
// twice, or, with `ambiguous` set too, when a name is also the position
// of another column.  Without a header, `header` is the first row and
// only positions are taken.
std::optional<Columns> find_columns(const CsvRecord& header, const std::string& a, const std::string& b,
                                    bool has_header, char delimiter, std::string& problem, bool& ambiguous);

// Why `record` cannot be evaluated, or nothing; fills `args` when it can.
// A cell that is one of `missing` (spaces around ignored) is the host's
// missing value.  Numbers have `decimal_mark` ('.' or ',') as their
// decimal separator.
std::optional<std::string> check_row(const CsvRecord& record, const Columns& columns,
                                     const MissingTexts& missing, std::vector<double>& args,
                                     char decimal_mark = '.');

// For rows of another width than the header's, when asked for: a short
// row is padded with empty fields; a longer one loses its extra fields
// when they are all empty (the trailing delimiters some programs write),
// and is left as it is, to be a bad line written back whole, when one
// holds text, so that nothing is dropped.
void fit_to_width(CsvRecord& record, size_t width);

// The row's fields as written back, one per header column: the fields
// themselves when the record is well-formed and not wider than the
// header, else its raw text in the first column, so that nothing of the
// input is lost.
std::vector<std::string> original_fields(const CsvRecord& record, const Columns& columns);

// "line 7", or "lines 7-9" for a record over several lines.
std::string line_text(const CsvRecord& record);

}  // namespace tovanhost
