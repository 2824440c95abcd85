// Writes records in the form CsvReader reads: a field is quoted only when
// it holds the delimiter, a quote or a line break.
#pragma once

#include <stddef.h>

#include <string>
#include <string_view>
#include <vector>

#include "tovanhost/text_form.h"

namespace tovanhost {

// Appends one field to `out`, quoted when it must be.
void append_csv_field(std::string& out, std::string_view field, char delimiter = ',');

// Appends one field of tab-separated text, which has no quoting: a tab,
// CR or LF in it, which only a bad line's raw text or a lone CR can put
// there, is written as \t, \r or \n, so that the row keeps its width.
void append_tsv_field(std::string& out, std::string_view field);

// Appends one field in `form`: append_csv_field or append_tsv_field.
void append_field(std::string& out, std::string_view field, char delimiter, TextForm form);

// Appends `count` fields in `form`, delimited, without a line break.
void append_csv_fields(std::string& out, const std::string* fields, size_t count, char delimiter = ',',
                       TextForm form = TextForm::csv);

// Appends a whole row, its line break included.
void append_csv_row(std::string& out, const std::vector<std::string>& fields, char delimiter = ',',
                    TextForm form = TextForm::csv);

}  // namespace tovanhost
