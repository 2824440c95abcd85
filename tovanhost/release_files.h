// What verify reads of SHA256SUMS beside a module (the file itself is read
// through hostkit/user_files.h, as every file a user names).
#pragma once

#include <string>
#include <string_view>

namespace tovanhost {

// What SHA256SUMS says of the file `name`, as sha256sum writes it
// ("HASH  name", or "HASH *name" for binary mode; "./name" as find
// gives it; the hash in either case).
struct ListedHash {
    enum class Kind { none, one, ambiguous };  // ambiguous: two lines for the file
    Kind kind = Kind::none;
    std::string hash;  // lowercase, when there is one line
};
ListedHash listed_hash(std::string_view sums, const std::string& name);

}  // namespace tovanhost
