/*
 * Inspects a module file before loading it: the file is opened as a regular file, up to its first
 * 512 bytes are read, and their leading bytes choose between ELF, MZ, text and anything else.
 * Linux builds check an ELF file's class, byte order and machine against this program's pointer
 * size, require a shared-library type, and bound each program header's file range by the file
 * size. Windows builds follow an MZ file's PE offset, require 32-bit x86, and bound the optional
 * header and each section. Reads beyond the head go through FileBytes, whose within test refuses
 * any range past the file's end, and the first problem found is returned as words.
 */
#include "hostkit/module_file_check.h"
#include "hostkit/user_files.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

namespace hostkit {

namespace {

// The file's bytes at `offset`, read only when they lie within it.
class FileBytes {
public:
    FileBytes(FILE* file, uint64_t size) : file_(file), size_(size) {}
    uint64_t size() const { return size_; }
    // offset is checked first, so size - offset cannot wrap and no sum can overflow: for size 100,
    // offset 90 and length 20, 20 > 10 and the range is refused.
    bool within(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }
    bool read(uint64_t offset, void* buffer, size_t length) const
    {
        // The seek and read run only once within has passed.
        return within(offset, length) && fseek(file_, static_cast<long>(offset), SEEK_SET) == 0 &&
               fread(buffer, 1, length, file_) == length;
    }

private:
    FILE* file_;
    uint64_t size_;
};

uint64_t little_endian(const unsigned char* bytes, int count)
{
    uint64_t value = 0;
    // Builds from the last byte down, so the first byte is least significant: {0x34, 0x12} with
    // count 2 gives 0x1234.
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

std::string truncated(const char* what, uint64_t offset, uint64_t length, uint64_t size)
{
    // When offset + length wraps, the message shows UINT64_MAX as the end.
    const uint64_t end = offset + length >= offset ? offset + length : UINT64_MAX;
    return std::string("it is truncated or damaged: ") + what + " ends at byte " + std::to_string(end) +
           ", the file has " + std::to_string(size);
}

#ifdef _WIN32
const char* const kThisBuild = "this Windows build";
#else
// The pointer size picks the build named in messages.
const char* const kThisBuild = sizeof(void*) == 8 ? "this x86-64 build" : "this i386 build";
#endif

#ifndef _WIN32

// The machine an ELF e_machine names, for messages.
std::string elf_machine_name(unsigned machine)
{
    // Unknown numbers come back as "machine N"; elf_problem relies on that prefix to tell unknown
    // machines from named ones.
    switch (machine) {
    case 3: return "i386";
    case 62: return "x86-64";
    case 40: return "32-bit ARM";
    case 183: return "aarch64";
    case 243: return "RISC-V";
    case 8: return "MIPS";
    case 20: return "32-bit PowerPC";
    case 21: return "64-bit PowerPC";
    case 22: return "s390";
    case 2: return "SPARC";
    case 43: return "SPARC V9";
    case 258: return "LoongArch";
    default: return "machine " + std::to_string(machine);
    }
}

// An ELF shared library of this program's class and machine, whose
// program headers and segments lie within the file.
std::string elf_problem(const FileBytes& file, const unsigned char* head, size_t head_length)
{
    const bool host_is_64_bit = sizeof(void*) == 8;
    const unsigned host_machine = host_is_64_bit ? 62 : 3;
    // 20 bytes reach the machine field at bytes 18 and 19, the last field read before the
    // class-specific header size is known.
    if (head_length < 20)
        return truncated("the ELF header", 0, 20, file.size());
    const unsigned elf_class = head[4];
    const bool little = head[5] == 1;
    if ((elf_class != 1 && elf_class != 2) || (head[5] != 1 && head[5] != 2))
        return "it is damaged: its ELF header names no known class or byte order";
    // The machine is read in the file's own byte order, so a big-endian file's machine is still
    // named correctly.
    const unsigned machine = little ? head[18] | head[19] << 8 : head[19] | head[18] << 8;
    const bool is_64_bit = elf_class == 2;
    // Only a little-endian file whose machine and class both match this program's passes; any
    // other combination is refused here.
    if (machine != host_machine || !little || is_64_bit != host_is_64_bit) {
        // The other x86 build is named when the class says so and the
        // machine field does not name another machine.
        const bool other_machine = machine != 3 && machine != 62 && elf_machine_name(machine).rfind("machine ", 0) != 0;
        if (is_64_bit != host_is_64_bit && little && !other_machine)
            return is_64_bit ? "it is a 64-bit module; use the x86-64 build of tovanhost"
                             : "it is a 32-bit module; use the i386 build of tovanhost";
        return "it is a module for " + elf_machine_name(machine) + "; " + kThisBuild + " of tovanhost loads " +
               elf_machine_name(host_machine) + " modules";
    }
    // The full header, 64 or 52 bytes, must be present before the fields past byte 20 are read.
    const size_t header_size = is_64_bit ? 64 : 52;
    if (head_length < header_size)
        return truncated("the ELF header", 0, header_size, file.size());
    const unsigned type = head[16] | head[17] << 8;
    // Type 3 is the shared library this accepts; type 2 is named a program, and other types are
    // reported by number.
    if (type != 3)
        return type == 2 ? "it is a program, not a shared library" : "it is not a shared library (ELF type " +
                                                                          std::to_string(type) + ")";
    const uint64_t program_headers = is_64_bit ? little_endian(head + 32, 8) : little_endian(head + 28, 4);
    const unsigned entry_size = is_64_bit ? head[54] | head[55] << 8 : head[42] | head[43] << 8;
    const unsigned count = is_64_bit ? head[56] | head[57] << 8 : head[44] | head[45] << 8;
    const unsigned expected_entry_size = is_64_bit ? 56 : 32;
    // The entry size must match the class, so each entry fits the 56-byte buffer read below.
    if (count == 0 || entry_size != expected_entry_size)
        return "it is damaged: its ELF header gives no program headers of this class";
    // The product is taken in 64 bits, and the whole table is bounded before any entry is read.
    if (!file.within(program_headers, uint64_t{count} * entry_size))
        return truncated("the program header table", program_headers, uint64_t{count} * entry_size, file.size());
    for (unsigned i = 0; i < count; ++i) {
        unsigned char entry[56];
        if (!file.read(program_headers + uint64_t{i} * entry_size, entry, entry_size))
            return "it cannot be read to its end";
        // The segment's file offset and file size, at the positions the ELF format gives each
        // class.
        const uint64_t offset = is_64_bit ? little_endian(entry + 8, 8) : little_endian(entry + 4, 4);
        const uint64_t length = is_64_bit ? little_endian(entry + 32, 8) : little_endian(entry + 16, 4);
        // A segment with offset 4096 and length 8192 in a 10000-byte file ends at 12288 and is
        // reported as truncated.
        if (!file.within(offset, length)) {
            const std::string segment = "segment " + std::to_string(i + 1) + " of " + std::to_string(count);
            return truncated(segment.c_str(), offset, length, file.size());
        }
    }
    return {};
}

#else

std::string pe_machine_name(unsigned machine)
{
    switch (machine) {
    case 0x14C: return "32-bit x86";
    case 0x8664: return "x86-64";
    case 0xAA64: return "ARM64";
    case 0x1C0:
    case 0x1C4: return "32-bit ARM";
    case 0x200: return "Itanium";
    // An unnamed machine is shown in hex, as 0x1234 gives "machine 0x1234".
    default: return "machine 0x" + [machine] {
        char text[8];
        snprintf(text, sizeof text, "%X", machine);
        return std::string(text);
    }();
    }
}

// A PE image for 32-bit x86 whose headers and sections lie within the
// file.
std::string pe_problem(const FileBytes& file, const unsigned char* head, size_t head_length)
{
    // 0x40 bytes take in the DOS header, whose last four bytes at 0x3C hold the PE header's
    // offset.
    if (head_length < 0x40)
        return truncated("the DOS header", 0, 0x40, file.size());
    const uint64_t pe = little_endian(head + 0x3C, 4);
    unsigned char header[24];
    // 24 bytes cover the four-byte signature and the file header after it.
    if (!file.read(pe, header, sizeof header))
        return truncated("the PE header", pe, sizeof header, file.size());
    if (memcmp(header, "PE\0\0", 4) != 0)
        return "it is a DOS program, not a DLL";
    const unsigned machine = header[4] | header[5] << 8;
    if (machine == 0x8664)
        return "it is a 64-bit DLL; this tovanhost.exe is 32-bit, as the module must be";
    if (machine != 0x14C)
        return "it is a DLL for " + pe_machine_name(machine) + "; this tovanhost.exe loads 32-bit x86 DLLs";
    const unsigned sections = header[6] | header[7] << 8;
    const uint64_t optional_size = header[20] | header[21] << 8;
    // The section table starts right after the optional header, whose size the file header gives.
    const uint64_t table = pe + sizeof header + optional_size;
    if (!file.within(pe + sizeof header, optional_size))
        return truncated("the optional header", pe + sizeof header, optional_size, file.size());
    if (!file.within(table, uint64_t{sections} * 40))
        return truncated("the section table", table, uint64_t{sections} * 40, file.size());
    for (unsigned i = 0; i < sections; ++i) {
        unsigned char entry[40];
        if (!file.read(table + uint64_t{i} * 40, entry, sizeof entry))
            return "it cannot be read to its end";
        const uint64_t length = little_endian(entry + 16, 4);
        const uint64_t offset = little_endian(entry + 20, 4);
        // A section with no raw data has no bytes in the file, so only sections with a length are
        // bounded.
        if (length != 0 && !file.within(offset, length)) {
            // The 8-byte name need not end in a zero byte; the ninth byte of the buffer supplies
            // one.
            char name[9] = {};
            memcpy(name, entry, 8);
            const std::string section = std::string("section ") + name;
            return truncated(section.c_str(), offset, length, file.size());
        }
    }
    return {};
}

#endif

}  // namespace

std::string module_file_problem(const std::string& path)
{
    if (path.empty())
        return "the path is empty";
    // Opened as a regular file only, so a FIFO or device is refused before anything can block on
    // it.
    const OpenedFile opened = open_for_reading(path, Accepts::regular_file);
    if (opened.stream == nullptr)
        return opened.missing ? "there is no such file" : opened.error;
    FILE* const file = opened.stream;
    const FileBytes bytes(file, opened.size);
    unsigned char head[512] = {};
    // head is zero-filled first, so bytes past length are zero; every check is given length and
    // tests it before reading.
    const size_t length = fread(head, 1, sizeof head, file);
    std::string problem;
    // Empty comes first, then the ELF magic (the literal is split so \x7F does not take E as a hex
    // digit), then MZ, then the text test.
    if (length == 0) {
        problem = "the file is empty";
    } else if (length >= 4 && memcmp(head, "\x7F" "ELF", 4) == 0) {
#ifdef _WIN32
        problem = "it is a Linux shared library; use the Linux build of tovanhost";
#else
        problem = elf_problem(bytes, head, length);
#endif
    } else if (length >= 2 && head[0] == 'M' && head[1] == 'Z') {
#ifdef _WIN32
        problem = pe_problem(bytes, head, length);
#else
        problem = std::string("it is a Windows DLL; ") + kThisBuild + " of tovanhost loads Linux shared libraries";
#endif
    } else {
        // Text means no zero byte and no control byte other than newline, carriage return or tab
        // among the bytes read.
        bool text = true;
        for (size_t i = 0; i < length; ++i)
            if (head[i] == 0 || (head[i] < 0x20 && head[i] != '\n' && head[i] != '\r' && head[i] != '\t')) {
                text = false;
                break;
            }
        problem = text ? "it is a text file, not a module" : "it is not a shared library";
    }
    // The stream is closed whichever branch produced the problem, including the format checks that
    // read through bytes.
    fclose(file);
    return problem;
}

}  // namespace hostkit
