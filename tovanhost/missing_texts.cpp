/*
 * Gives the list of cell texts treated as missing by default and a set that looks cells up in any
 * such list. The two lists are function-local statics, built once on first call, and callers get a
 * reference to them; the default list is the empty text, "NA", then the spreadsheet error values.
 * MissingTexts keeps its list along with a 256-bit map of the texts' first bytes and a flag for
 * the empty text. contains settles an empty cell by that flag and rejects a cell whose first byte
 * is absent from the map before comparing it with each text.
 */
#include "tovanhost/missing_texts.h"

#include <utility>

namespace tovanhost {

const std::vector<std::string>& spreadsheet_error_values()
{
    // Each language's #NULL!, #DIV/0!, #VALUE!, #REF!, #NAME?, #NUM!, #N/A,
    // as its spreadsheet programs spell them; a spelling two languages
    // share comes once, under the first.
    static const std::vector<std::string> texts = {
        // English
        "#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A",
        // German
        "#WERT!", "#BEZUG!", "#ZAHL!", "#NV",
        // French
        "#NUL!", "#VALEUR!", "#NOM?", "#NOMBRE!",
        // Spanish
        "#¡NULO!", "#¡DIV/0!", "#¡VALOR!", "#¡REF!", "#¿NOMBRE?", "#¡NUM!",
        // Italian
        "#NULLO!", "#VALORE!", "#RIF!", "#NOME?", "#N/D",
        // Portuguese
        "#NULO!", "#VALOR!", "#NÚM!",
        // Dutch
        "#LEEG!", "#DEEL/0!", "#WAARDE!", "#VERW!", "#NAAM?", "#GETAL!", "#N/B",
        // Polish
        "#ZERO!", "#DZIEL/0!", "#ARG!", "#ADR!", "#NAZWA?", "#LICZBA!", "#N/D!",
        // Russian
        "#ПУСТО!", "#ДЕЛ/0!", "#ЗНАЧ!", "#ССЫЛКА!", "#ИМЯ?", "#ЧИСЛО!", "#Н/Д",
    };
    return texts;
}

const std::vector<std::string>& default_missing_texts()
{
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> all = {"", "NA"};
        // Both calls return a reference to the same static vector, so begin and end bound one
        // range.
        all.insert(all.end(), spreadsheet_error_values().begin(), spreadsheet_error_values().end());
        return all;
    }();
    return texts;
}

MissingTexts::MissingTexts(std::vector<std::string> texts) : texts_(std::move(texts))
{
    for (const std::string& text : texts_) {
        // The empty text has no first byte to mark, so the flag records it instead of the map.
        if (text.empty()) {
            has_empty_ = true;
            continue;
        }
        const unsigned char first = static_cast<unsigned char>(text[0]);
        // first >> 6 picks one of the four words and first & 63 the bit within it: '#' (0x23) sets
        // word 0, bit 35; 'N' (0x4E) sets word 1, bit 14.
        first_bytes_[first >> 6] |= uint64_t{1} << (first & 63);
    }
}

bool MissingTexts::contains(std::string_view cell) const
{
    if (cell.empty())
        return has_empty_;
    const unsigned char first = static_cast<unsigned char>(cell[0]);
    // With the default list only '#' and 'N' are marked, so a cell like "3.5" returns here without
    // any string comparison.
    if ((first_bytes_[first >> 6] >> (first & 63) & 1) == 0)
        return false;
    // Otherwise every text is compared in turn; a repeated text only costs an extra comparison.
    for (const std::string& text : texts_)
        if (cell == text)
            return true;
    return false;
}

}  // namespace tovanhost
