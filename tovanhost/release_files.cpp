/*
 * Finds the hash a checksum listing gives for one file name. A listing line has 64 digits, a
 * space, then a space or '*', and then the name.
 */
#include "tovanhost/release_files.h"

#include "hostkit/text_lines.h"

namespace tovanhost {

namespace {

constexpr size_t kHashDigits = 64;

}  // namespace

ListedHash listed_hash(std::string_view sums, const std::string& name)
{
    ListedHash listed;
    while (!sums.empty()) {
        const std::string_view line = hostkit::take_line(sums);
        // Lines not shaped like this are skipped.
        if (line.size() < kHashDigits + 2 || line[kHashDigits] != ' ' ||
            (line[kHashDigits + 1] != ' ' && line[kHashDigits + 1] != '*'))
            continue;
        std::string_view file = line.substr(kHashDigits + 2);
        if (file.compare(0, 2, "./") == 0)
            file.remove_prefix(2);
        if (file != name)
            continue;
        // A second line for the same name makes the answer ambiguous and ends the search.
        if (listed.kind != ListedHash::Kind::none) {
            listed = {ListedHash::Kind::ambiguous, {}};
            return listed;
        }
        listed.kind = ListedHash::Kind::one;
        listed.hash = std::string(line.substr(0, kHashDigits));
        // Upper-case hex digits are folded to lower case.
        for (char& c : listed.hash)
            c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    }
    return listed;
}

}  // namespace tovanhost
