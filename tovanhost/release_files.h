// The files of a release that verify reads beside a module: SHA256SUMS
// and the reference results.  Each is read whole, through the host kit's
// UTF-8 names (any folder name, on every target), and only when it is a
// regular file of a size such a file has: a FIFO or a device is never
// opened, an endless file never read past the limit.
#pragma once

#include <stddef.h>

#include <optional>
#include <string>
#include <string_view>

namespace tovanhost {

// The bytes of the regular file `path`, of at most `limit` bytes; nothing,
// with the reason in `why` ("no such file", "not a regular file", ...).
std::optional<std::string> read_release_file(const std::string& path, size_t limit, std::string& why);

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
