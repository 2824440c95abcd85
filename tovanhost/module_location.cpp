/*
 * Finds the module file when the command line names none. module_candidates lists paths in order:
 * the environment variable's value alone when it is set and non-empty, otherwise paths built from
 * program_folder. program_folder comes from program_file, which asks the system for the running
 * program's path and falls back to argv[0]. joined shortens the relative parts.
 * find_default_module returns the environment's path unchecked, or the first existing regular
 * file.
 */
#include "tovanhost/module_location.h"

#include <stdlib.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <limits.h>
#include <unistd.h>
#endif

#include "hostkit/path_names.h"
#include "hostkit/user_files.h"
#include "hostkit/utf8_paths.h"
#include "tovanhost/shell_words.h"

namespace tovanhost {

namespace {


// The running program's own file: the system knows it better than argv[0],
// which may be a bare name found on PATH or a symbolic link.
std::string program_file(const char* argv0)
{
#ifdef _WIN32
    wchar_t path[32768];
    const DWORD length = GetModuleFileNameW(nullptr, path, sizeof path / sizeof path[0]);
    // A length equal to the buffer size means the name was cut short, so it is not used.
    if (length != 0 && length < sizeof path / sizeof path[0])
        return hostkit::utf8_text(std::wstring_view(path, length));
#else
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    // readlink writes no terminating zero, and a result that fills the whole buffer may be cut
    // short, so it is refused.
    if (length > 0 && static_cast<size_t>(length) < sizeof path)
        return std::string(path, static_cast<size_t>(length));
#endif
    return argv0 != nullptr ? argv0 : "";
}

bool is_file(const std::string& path)
{
    return hostkit::look_at(path).kind == hostkit::FileKind::regular;
}

// `relative` from `folder` (which ends in a separator), each leading "../"
// taken off the folder's end: the program's own path has its links
// resolved already, so this names the same file, more readably.
std::string joined(std::string folder, std::string relative)
{
    // Example: folder "/opt/tovan/bin/" with "../lib/x" gives parent "/opt/tovan/" and last "bin",
    // so the loop ends with folder "/opt/tovan/" and relative "lib/x".
    while (relative.compare(0, 3, "../") == 0 || (relative.size() > 3 && relative.compare(0, 2, "..") == 0 &&
                                                   hostkit::is_path_separator(relative[2]))) {
        const std::string without_separator = folder.substr(0, folder.size() - 1);
        const std::string parent = hostkit::folder_of(without_separator);
        const std::string last = without_separator.substr(parent.size());
        // Without a parent, or with a last part of ".." or ".", dropping it would not reach the
        // parent, so the remaining "../" parts are kept as they are.
        if (parent.empty() || last == ".." || last == ".")
            break;
        folder = parent;
        relative.erase(0, 3);
    }
    return folder + relative;
}

}  // namespace

std::string program_folder(const char* argv0)
{
    const std::string folder = hostkit::folder_of(program_file(argv0));
    // "./" keeps the appended file name relative to the current folder.
    return folder.empty() ? std::string("./") : folder;
}

ModuleCandidates module_candidates(const char* argv0, const std::string& build_tree_relative)
{
    ModuleCandidates candidates;
    if (std::string named; hostkit::environment_value("TOVANMOD_MODULE", named) && !named.empty()) {
        candidates.paths.push_back(named);
        candidates.from_environment = true;
        return candidates;
    }
    const std::string folder = program_folder(argv0);
    candidates.paths.push_back(folder + kModuleFileName);
    candidates.paths.push_back(joined(folder, std::string("../lib/tovanmod/") + kModuleFileName));
    if (!build_tree_relative.empty())
        candidates.paths.push_back(joined(folder, build_tree_relative));
    return candidates;
}

std::string find_default_module(const char* argv0, const std::string& build_tree_relative,
                                std::vector<std::string>& looked_at)
{
    const ModuleCandidates candidates = module_candidates(argv0, build_tree_relative);
    if (candidates.from_environment)
        return candidates.paths.front();
    for (const std::string& path : candidates.paths)
        if (is_file(path))
            return path;
    // Written only on failure, and only with the folder-based paths.
    looked_at = candidates.paths;
    return {};
}

}  // namespace tovanhost
