#include "tovanhost/release_files.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "hostkit/text_lines.h"
#include "hostkit/utf8_paths.h"

namespace tovanhost {

namespace {

constexpr size_t kHashDigits = 64;

}  // namespace

std::optional<std::string> read_release_file(const std::string& path, size_t limit, std::string& why)
{
    struct stat info;
    if (hostkit::stat_path(path, &info) != 0) {
        why = strerror(errno);
        return std::nullopt;
    }
    // Before it is opened: opening a FIFO waits for a writer.
    if (!S_ISREG(info.st_mode)) {
        why = "not a regular file";
        return std::nullopt;
    }
    FILE* file = hostkit::open_file(path, "rb");
    if (file == nullptr) {
        why = strerror(errno);
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    size_t got;
    while (text.size() <= limit && (got = fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, got);
    const bool failed = ferror(file) != 0;
    fclose(file);
    if (failed) {
        why = "cannot read it";
        return std::nullopt;
    }
    if (text.size() > limit) {
        why = "larger than " + std::to_string(limit) + " bytes, more than such a file holds";
        return std::nullopt;
    }
    return text;
}

ListedHash listed_hash(std::string_view sums, const std::string& name)
{
    ListedHash listed;
    while (!sums.empty()) {
        const std::string_view line = hostkit::take_line(sums);
        if (line.size() < kHashDigits + 2 || line[kHashDigits] != ' ' ||
            (line[kHashDigits + 1] != ' ' && line[kHashDigits + 1] != '*'))
            continue;
        std::string_view file = line.substr(kHashDigits + 2);
        if (file.compare(0, 2, "./") == 0)
            file.remove_prefix(2);
        if (file != name)
            continue;
        if (listed.kind != ListedHash::Kind::none) {
            listed = {ListedHash::Kind::ambiguous, {}};
            return listed;
        }
        listed.kind = ListedHash::Kind::one;
        listed.hash = std::string(line.substr(0, kHashDigits));
        for (char& c : listed.hash)
            c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    }
    return listed;
}

}  // namespace tovanhost
