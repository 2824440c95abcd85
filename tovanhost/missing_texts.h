// The cells the table command reads as missing values, passed to the
// module as the host's missing NaN.
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

namespace tovanhost {

// The error values spreadsheet programs write into a cell whose formula
// failed, in English, German, French, Spanish, Italian, Portuguese,
// Dutch, Polish and Russian (#N/A, #NV, #N/D, #Н/Д, #DIV/0!, #WERT!, ...):
// a user who exports a sheet means "no value here" by them.
const std::vector<std::string>& spreadsheet_error_values();

// Missing unless --no-default-na: the empty cell (spaces only too, since
// cells are compared trimmed), NA, and the spreadsheet error values.
const std::vector<std::string>& default_missing_texts();

// A set of missing texts, looked up by a cell's first byte first, so that
// a number is told apart from every text without comparing it with each.
class MissingTexts {
public:
    // Implicit: a list of texts is such a set.
    MissingTexts(std::vector<std::string> texts = {});

    // `cell`, already trimmed, is one of the texts.
    bool contains(std::string_view cell) const;

private:
    std::vector<std::string> texts_;
    uint64_t first_bytes_[4] = {0, 0, 0, 0};  // a bit for each byte some text starts with
    bool has_empty_ = false;
};

}  // namespace tovanhost
