#include "hostkit/module_file_check.h"
#include "hostkit/module_image.h"
#include "hostkit/user_files.h"

#ifdef _WIN32
#include "hostkit/pe_image_check.h"
#else
#include "hostkit/elf_image_check.h"
#endif

#include <stdint.h>
#include <stdio.h>
#include <string.h>

namespace hostkit {

std::string module_file_problem(const std::string& path)
{
    if (path.empty())
        return "the path is empty";
    const OpenedFile opened = open_for_reading(path, Accepts::regular_file);
    if (opened.stream == nullptr)
        return opened.missing ? "there is no such file" : opened.error;
    FILE* const file = opened.stream;
    const FileBytes bytes(file, opened.size);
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
