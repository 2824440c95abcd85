// Writes records in the form CsvReader reads: a field is quoted only when
// it holds a comma, a quote or a line break.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace hostkit {

void write_csv_row(std::ostream& out, const std::vector<std::string>& fields);

}  // namespace hostkit
