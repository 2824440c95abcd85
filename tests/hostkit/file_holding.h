// Files the module-file tests write: damaged or crafted module files.
#pragma once

#include <fstream>
#include <string>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

// A file of the test's own holding `bytes`, a new file each time, as the
// loader may know a file it has seen by its identity; named by the process
// too, since CTest runs each test in a process of its own, several at once.
inline std::string file_holding(const std::string& bytes)
{
    static int count = 0;
#ifdef _WIN32
    const std::string path = std::string(MODULE_FILE_TEST_WORK) + "/damaged" + std::to_string(_getpid()) + "-" +
                             std::to_string(count++) + ".dll";
#else
    const std::string path = std::string(MODULE_FILE_TEST_WORK) + "/damaged" + std::to_string(getpid()) + "-" +
                             std::to_string(count++) + ".so";
#endif
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}
