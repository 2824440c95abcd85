#include "tovanhost/reference_results.h"

#include <stdexcept>
#include <string_view>

#include "hostkit/text_lines.h"
#include "hostkit/user_files.h"
#include "tovanhost/sha256.h"

namespace tovanhost {

namespace {

// Far beyond the release's few thousand lines of 120 bytes.
constexpr uint64_t kLargestReference = uint64_t{16} << 20;

// The SHA-256 of `lines`, each line with its CR dropped (a copy may have
// had its line ends changed) and ended by LF, as they were sealed.
std::string lines_hash(std::string_view lines)
{
    Sha256 hash;
    while (!lines.empty()) {
        const std::string_view line = hostkit::take_line(lines);
        hash.update(line.data(), line.size());
        hash.update("\n", 1);
    }
    return to_hex(hash.finish());
}

// The last line holds the SHA-256 of the lines above it.
void check_seal(std::string_view text)
{
    const std::string_view prefix = hostkit::kSealPrefix;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    const size_t last = text.rfind('\n');
    const size_t start = last == std::string_view::npos ? 0 : last + 1;
    std::string_view seal = text.substr(start);
    if (seal.compare(0, prefix.size(), prefix) != 0)
        throw std::runtime_error("it is cut short or is not the release's: its last line is not the SHA-256 of the "
                                 "lines above it");
    seal.remove_prefix(prefix.size());
    if (seal != lines_hash(text.substr(0, start)))
        throw std::runtime_error("it has been changed since the release: its lines are not those its last line "
                                 "gives the SHA-256 of");
}

}  // namespace

ReferenceResults read_reference_results(const std::string& path)
{
    const hostkit::FileContents file = hostkit::read_small_file(path, kLargestReference);
    if (!file.ok())
        throw std::runtime_error(file.missing ? "cannot open it" : file.error);
    check_seal(file.bytes);
    ReferenceResults results = hostkit::parse_answer_table(file.bytes);
    if (results.module_sha256.empty() || !results.declared_lines)
        throw std::runtime_error("it does not name the module it was made from and its own length");
    if (*results.declared_lines != results.lines.size())
        throw std::runtime_error("it holds " + std::to_string(results.lines.size()) + " result lines, not the " +
                                 std::to_string(*results.declared_lines) + " it names");
    return results;
}

}  // namespace tovanhost
