/*
 * Finds the address range that a named section occupies in whichever loaded module holds a given
 * address. On Windows the PE section headers are read from the mapped image at the module handle.
 * Elsewhere dladdr supplies the file path and load base, the whole file is read into memory, and
 * the ELF section table is searched, with sh_addr offset by the load base. Both forms fill
 * module_file before searching, so a caller can name the file when no section matches. The result
 * is false when no module holds the address, the file cannot be read, or no section matches.
 */
#include "module_sections.h"

#include <string.h>

#if defined(_WIN32)
#include <windows.h>

bool find_section(const void* address, const char* name, SectionRange* range, std::string* module_file)
{
    HMODULE module = nullptr;
    // FROM_ADDRESS treats the pointer as an address inside the module; UNCHANGED_REFCOUNT takes no
    // reference, so there is nothing to free afterwards.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module))
        return false;
    char path[MAX_PATH];
    GetModuleFileNameA(module, path, sizeof path);
    *module_file = path;

    // A module handle is the base address at which the image is mapped, so the DOS and NT headers
    // are read directly from it.
    const auto* base = reinterpret_cast<const uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        // Section names fill 8 bytes and need no terminating NUL.
        if (strncmp(reinterpret_cast<const char*>(section->Name), name, IMAGE_SIZEOF_SHORT_NAME) == 0) {
            range->begin = reinterpret_cast<uintptr_t>(base) + section->VirtualAddress;
            // VirtualSize is the section's extent in memory, which may differ from its size in the
            // file.
            range->end = range->begin + section->Misc.VirtualSize;
            return true;
        }
    }
    return false;
}

#else
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <stdio.h>

#include <vector>

bool find_section(const void* address, const char* name, SectionRange* range, std::string* module_file)
{
    Dl_info info;
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return false;
    *module_file = info.dli_fname;

    // The file is read because the ELF section header table need not be part of any loaded
    // segment.
    FILE* file = fopen(info.dli_fname, "rb");
    if (file == nullptr)
        return false;
    std::vector<uint8_t> image;
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, file)) > 0)
        image.insert(image.end(), chunk, chunk + n);
    fclose(file);

    if (image.size() < sizeof(ElfW(Ehdr)))
        return false;
    const auto* header = reinterpret_cast<const ElfW(Ehdr)*>(image.data());
    const auto* sections = reinterpret_cast<const ElfW(Shdr)*>(image.data() + header->e_shoff);
    // e_shstrndx selects the section that holds the names; each sh_name is an offset into it.
    const char* names = reinterpret_cast<const char*>(image.data() + sections[header->e_shstrndx].sh_offset);
    for (unsigned i = 0; i < header->e_shnum; ++i) {
        if (strcmp(names + sections[i].sh_name, name) == 0) {
            // A shared object's addresses count from where it was loaded.
            range->begin = reinterpret_cast<uintptr_t>(info.dli_fbase) + sections[i].sh_addr;
            range->end = range->begin + sections[i].sh_size;
            return true;
        }
    }
    return false;
}
#endif
