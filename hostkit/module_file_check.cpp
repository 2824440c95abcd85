#include "hostkit/module_file_check.h"
#include "hostkit/module_image.h"
#include "hostkit/utf8_paths.h"

#ifdef _WIN32
#include "hostkit/pe_image_check.h"
#else
#include "hostkit/elf_image_check.h"
#endif

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace hostkit {

namespace {

std::string not_regular(mode_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFDIR: return "it is a folder, not a module file";
#ifdef S_IFIFO
    case S_IFIFO: return "it is a FIFO (named pipe), not a regular file";
#endif
    case S_IFCHR: return "it is a character device, not a regular file";
#ifdef S_IFBLK
    case S_IFBLK: return "it is a block device, not a regular file";
#endif
#ifdef S_IFSOCK
    case S_IFSOCK: return "it is a socket, not a regular file";
#endif
    default: return "it is not a regular file";
    }
}

// The file opened for reading, never waiting on a writer.
FILE* open_without_waiting(const std::string& path)
{
#ifdef _WIN32
    return open_file(path, "rb");
#else
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    FILE* file = fdopen(fd, "rb");
    if (file == nullptr)
        close(fd);
    return file;
#endif
}

}  // namespace

std::string module_file_problem(const std::string& path)
{
    if (path.empty())
        return "the path is empty";
    struct stat info;
    if (stat_path(path, &info) != 0)
        return errno == ENOENT ? "there is no such file" : strerror(errno);
    if ((info.st_mode & S_IFMT) != S_IFREG)
        return not_regular(info.st_mode);
    FILE* file = open_without_waiting(path);
    if (file == nullptr)
        return strerror(errno);
    // The file opened may not be the one looked at a moment ago.
    if (fstat(fileno(file), &info) != 0 || (info.st_mode & S_IFMT) != S_IFREG) {
        fclose(file);
        return not_regular(info.st_mode);
    }
    const FileBytes bytes(file, static_cast<uint64_t>(info.st_size));
    unsigned char head[512] = {};
    const size_t length = fread(head, 1, sizeof head, file);
    std::string problem;
    if (length == 0) {
        problem = "the file is empty";
    } else if (length >= 4 && memcmp(head, "\x7F" "ELF", 4) == 0) {
#ifdef _WIN32
        problem = "it is a Linux shared library; use the Linux build of tovanhost";
#else
        problem = elf_image_problem(bytes, head, length);
#endif
    } else if (length >= 2 && head[0] == 'M' && head[1] == 'Z') {
#ifdef _WIN32
        problem = pe_image_problem(bytes, head, length);
#else
        problem = std::string("it is a Windows DLL; ") + kThisBuild + " of tovanhost loads Linux shared libraries";
#endif
    } else {
        bool text = true;
        for (size_t i = 0; i < length; ++i)
            if (head[i] == 0 || (head[i] < 0x20 && head[i] != '\n' && head[i] != '\r' && head[i] != '\t')) {
                text = false;
                break;
            }
        problem = text ? "it is a text file, not a module" : "it is not a shared library";
    }
    fclose(file);
    return problem;
}

}  // namespace hostkit
