// How the rows of a table map to calls: where a and b are, whether a row
// can be evaluated, and what is written back for it.
#pragma once

#include <stddef.h>

#include <optional>
#include <string>
#include <vector>

#include "hostkit/csv_reader.h"
#include "hostkit/loaded_module.h"

namespace hostkit {

// Where the arguments are in each row.
struct Columns {
    size_t width = 0;          // fields per row, from the header
    size_t index[2] = {0, 0};  // of a and of b
};

// The header's columns a and b (any case, spaces around ignored); nothing,
// with `problem` set, when the header does not name each exactly once.
std::optional<Columns> find_columns(const CsvRecord& header, std::string& problem);

// Why `record` cannot be evaluated, or nothing; fills `args` when it can.
std::optional<std::string> check_row(const CsvRecord& record, const Columns& columns, std::vector<double>& args);

// The original fields as far as they can be trusted, one per header column.
std::vector<std::string> original_fields(const CsvRecord& record, const Columns& columns);

// "line 7", or "lines 7-9" for a record over several lines.
std::string line_text(const CsvRecord& record);

// "0", "120836 (a marked)", "120836".
std::string status_text(const CallOutcome& outcome);

}  // namespace hostkit
