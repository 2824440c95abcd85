// Module files the system loader must never see: cut short anywhere, of
// another machine, or not regular files.  Each is refused with a reason
// before it is loaded; none may end the program with a signal (a cut
// segment mapped by the loader is SIGBUS when touched).
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fake_modules.h"
#include "file_holding.h"
#include "hostkit/host_context.h"
#include "hostkit/load_error.h"
#include "hostkit/loaded_module.h"
#include "hostkit/module_file_check.h"

namespace hostkit {
namespace {

const std::string kModule = TOVANMOD_PATH;

std::string module_bytes()
{
    std::ifstream in(kModule, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// "loaded", after a call that must answer, or the LoadError's message.
std::string load(const std::string& path)
{
    HostContext context;
    try {
        LoadedModule module(path, context);
        const ModuleFunction* log_beta = module.find("LOGBETA");
        if (log_beta == nullptr)
            return "loaded without LOGBETA";
        const CallAnswer outcome = module.call(*log_beta, {2.0, 3.0});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.result, -2.4849066497880004);
        return "loaded";
    } catch (const LoadError& error) {
        return error.what();
    }
}

// Every first byte up to 1 KiB (the headers), then every 61st: a cut
// refused is refused as truncated (but where too little is left to tell
// what the file was); a cut that leaves every segment whole (only the
// section table, which the loader does not read, is gone) loads and works.
TEST(ModuleFile, CutAtAnyLengthIsRefusedAsTruncatedOrStillWorks)
{
    const std::string whole = module_bytes();
    ASSERT_GT(whole.size(), 4096u);
    std::vector<size_t> lengths;
    for (size_t length = 0; length < whole.size(); length += length < 1024 ? 1 : 61)
        lengths.push_back(length);
    size_t refused = 0, loaded = 0;
    for (const size_t length : lengths) {
        const std::string path = file_holding(whole.substr(0, length));
        const std::string outcome = load(path);
        remove(path.c_str());
        if (outcome == "loaded") {
            ++loaded;
            continue;
        }
        ++refused;
        EXPECT_EQ(outcome.rfind("cannot load module '" + path + "': ", 0), 0u) << outcome;
        if (length >= 20) {
            EXPECT_NE(outcome.find("truncated"), std::string::npos) << "cut at " << length << ": " << outcome;
        } else if (length == 0) {
            EXPECT_NE(outcome.find("empty"), std::string::npos) << outcome;
        }
    }
    EXPECT_GT(refused, 1000u);
    RecordProperty("lengths", static_cast<int>(lengths.size()));
    RecordProperty("loaded", static_cast<int>(loaded));
}

// A little-endian field of `bytes` set to `value`.
void patch(std::string& bytes, size_t offset, uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[offset + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

struct Damage {
    const char* name;
    size_t offset;  // in the ELF or PE header
    uint64_t value;
    int size;
    const char* reason;  // the message's end, or its start where it ends with a figure
};

void PrintTo(const Damage& damage, std::ostream* out)
{
    *out << damage.name;
}

class DamagedHeader : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedHeader, IsRefusedWithWhatIsWrong)
{
    std::string bytes = module_bytes();
#ifdef _WIN32
    const size_t header = static_cast<unsigned char>(bytes[0x3C]) | static_cast<unsigned char>(bytes[0x3D]) << 8;
#else
    const size_t header = 0;
#endif
    patch(bytes, header + GetParam().offset, GetParam().value, GetParam().size);
    const std::string path = file_holding(bytes);
    const std::string outcome = load(path);
    remove(path.c_str());
    EXPECT_EQ(outcome.rfind("cannot load module '" + path + "': " + GetParam().reason, 0), 0u) << outcome;
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(
    Pe, DamagedHeader,
    ::testing::Values(
        Damage{"Arm64", 4, 0xAA64, 2, "it is a DLL for ARM64; this tovanhost.exe loads 32-bit x86 DLLs"},
        Damage{"X86_64", 4, 0x8664, 2, "it is a 64-bit DLL; this tovanhost.exe is 32-bit, as the module must be"},
        Damage{"NoSignature", 0, 0x4551, 4, "it is a DOS program, not a DLL"}),
    [](const auto& info) { return std::string(info.param.name); });
#else
constexpr bool k64 = sizeof(void*) == 8;
INSTANTIATE_TEST_SUITE_P(
    Elf, DamagedHeader,
    ::testing::Values(
        Damage{"Aarch64", 18, 183, 2,
               k64 ? "it is a module for aarch64; this x86-64 build of tovanhost loads x86-64 modules"
                   : "it is a module for aarch64; this i386 build of tovanhost loads i386 modules"},
        Damage{"RiscV", 18, 243, 2,
               k64 ? "it is a module for RISC-V; this x86-64 build of tovanhost loads x86-64 modules"
                   : "it is a module for RISC-V; this i386 build of tovanhost loads i386 modules"},
        Damage{"Program", 16, 2, 2, "it is a program, not a shared library"},
        Damage{"ProgramHeadersFarAway", k64 ? 32u : 28u, k64 ? 0xFFFFFFFFFFFFFFF0u : 0xFFFFFFF0u, k64 ? 8 : 4,
               "it is truncated or damaged: the program header table ends at byte "}),
    [](const auto& info) { return std::string(info.param.name); });
#endif

// ---- What the loader trusts beyond the headers: each address-valued
// table (a dynamic entry, a data directory, a field of the export or
// import table) set to an address no segment holds, one at a time.

constexpr uint64_t kWild = 0x7FF00000;

uint64_t read_field(const std::string& bytes, size_t offset, int size)
{
    uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes.at(offset + i));
    return value;
}

struct Address {
    const char* name;
    uint64_t where;  // a dynamic tag (ELF), or a data directory's index, or below a field of one (PE)
    uint64_t value;
    const char* reason;  // the message's start
};

void PrintTo(const Address& address, std::ostream* out)
{
    *out << address.name;
}

class DamagedAddress : public ::testing::TestWithParam<Address> {};

#ifdef _WIN32
// The file offset of an RVA, through the section that holds it.
size_t file_offset(const std::string& bytes, uint64_t rva)
{
    const size_t pe = read_field(bytes, 0x3C, 4);
    const size_t table = pe + 24 + read_field(bytes, pe + 20, 2);
    for (size_t s = 0; s < read_field(bytes, pe + 6, 2); ++s) {
        const size_t entry = table + 40 * s;
        const uint64_t address = read_field(bytes, entry + 12, 4), raw = read_field(bytes, entry + 16, 4);
        if (rva >= address && rva < address + raw)
            return read_field(bytes, entry + 20, 4) + (rva - address);
    }
    return std::string::npos;
}

// `where`: a directory's index, or 100 * (index + 1) + a field's offset
// within the table the directory points at.
TEST_P(DamagedAddress, IsRefusedWithWhatIsWrong)
{
    std::string bytes = module_bytes();
    const size_t directories = read_field(bytes, 0x3C, 4) + 24 + 96;
    const uint64_t where = GetParam().where;
    if (where < 16) {
        patch(bytes, directories + 8 * where, GetParam().value, 4);
        patch(bytes, directories + 8 * where + 4, 24, 4);
    } else {
        const uint64_t directory = where / 100 - 1, field = where % 100;
        const size_t table = file_offset(bytes, read_field(bytes, directories + 8 * directory, 4));
        ASSERT_NE(table, std::string::npos);
        patch(bytes, table + field, GetParam().value, 4);
    }
    const std::string path = file_holding(bytes);
    const std::string outcome = load(path);
    remove(path.c_str());
    EXPECT_EQ(outcome.rfind("cannot load module '" + path + "': " + GetParam().reason, 0), 0u) << outcome;
}

INSTANTIATE_TEST_SUITE_P(
    Pe, DamagedAddress,
    ::testing::Values(
        Address{"ExportTable", 0, kWild, "it is damaged: its export table (data directory 0) at RVA 0x7FF00000"},
        Address{"ImportTable", 1, kWild, "it is damaged: its import table (data directory 1) at RVA 0x7FF00000"},
        Address{"BaseRelocations", 5, kWild, "it is damaged: its base relocations (data directory 5) at RVA"},
        Address{"TlsDirectory", 9, kWild, "it is damaged: its TLS directory (data directory 9) at RVA 0x7FF00000"},
        Address{"LoadConfiguration", 10, kWild, "it is damaged: its load configuration (data directory 10) at"},
        Address{"ExportNames", 132, kWild, "it is damaged: its export table's addresses, names or ordinals"},
        Address{"ExportName", 112, kWild, "it is damaged: its export table's own name lies outside"},
        Address{"ImportedLibraryName", 212, kWild, "it is damaged: the name of the library 1 it imports from"},
        Address{"ImportAddressTable", 216, kWild, "it is damaged: the import address table of library 1"},
        Address{"ImportLookupTable", 200, kWild, "it is damaged: its imports from library 1 have no end"}),
    [](const auto& info) { return std::string(info.param.name); });
#else
// The file offset of the value of the dynamic entry with `tag`, found
// through PT_DYNAMIC (whose file offset and address agree in a linker's
// output).
size_t dynamic_value_offset(const std::string& bytes, uint64_t tag)
{
    const bool is_64_bit = bytes.at(4) == 2;
    const int word = is_64_bit ? 8 : 4;
    const size_t headers = read_field(bytes, is_64_bit ? 32 : 28, word);
    for (size_t i = 0; i < read_field(bytes, is_64_bit ? 56 : 44, 2); ++i) {
        const size_t header = headers + i * (is_64_bit ? 56 : 32);
        if (read_field(bytes, header, 4) != 2)
            continue;
        for (size_t entry = read_field(bytes, header + (is_64_bit ? 8 : 4), word);; entry += 2 * word) {
            const uint64_t found = read_field(bytes, entry, word);
            if (found == tag)
                return entry + word;
            if (found == 0)
                return std::string::npos;
        }
    }
    return std::string::npos;
}

TEST_P(DamagedAddress, IsRefusedWithWhatIsWrong)
{
    std::string bytes = module_bytes();
    const size_t value = dynamic_value_offset(bytes, GetParam().where);
    ASSERT_NE(value, std::string::npos) << "no dynamic entry " << GetParam().where;
    patch(bytes, value, GetParam().value, sizeof(void*));
    const std::string path = file_holding(bytes);
    const std::string outcome = load(path);
    remove(path.c_str());
    EXPECT_EQ(outcome.rfind("cannot load module '" + path + "': " + GetParam().reason, 0), 0u) << outcome;
}

// Tag numbers as a host's headers give them (elf.h), written out.
constexpr uint64_t kRelocations = k64 ? 7 : 17;  // DT_RELA, DT_REL
constexpr uint64_t kRelocationEntrySize = k64 ? 9 : 19;
INSTANTIATE_TEST_SUITE_P(
    Elf, DamagedAddress,
    ::testing::Values(
        Address{"StringTable", 5, kWild, "it is damaged: its string table (DT_STRTAB 0x7FF00000"},
        Address{"StringTableSize", 10, kWild, "it is damaged: its string table (DT_STRTAB 0x"},
        Address{"SymbolTable", 6, kWild, "it is damaged: its symbol "},
        Address{"GnuHash", 0x6ffffef5, kWild, "it is damaged: its GNU hash table (DT_GNU_HASH 0x7FF00000)"},
        Address{"Relocations", kRelocations, kWild,
                k64 ? "it is damaged: its relocation table (RELA) at 0x7FF00000"
                    : "it is damaged: its relocation table (REL) at 0x7FF00000"},
        Address{"RelocationEntrySize", kRelocationEntrySize, 4,
                k64 ? "it is damaged: its relocation table (RELA) gives no entry size of 24 bytes"
                    : "it is damaged: its relocation table (REL) gives no entry size of 8 bytes"},
        Address{"PltRelocations", 23, kWild, "it is damaged: its PLT relocation table ("},
        Address{"Initializer", 12, 0, "it is damaged: its initializer (DT_INIT) at 0x0 lies outside its code"},
        Address{"InitArray", 25, kWild, "it is damaged: its init array (DT_INIT_ARRAY) at 0x7FF00000"},
        Address{"FiniArray", 26, kWild, "it is damaged: its fini array (DT_FINI_ARRAY) at 0x7FF00000"},
        Address{"NeededName", 1, kWild, "it is damaged: the name of a library it needs (DT_NEEDED)"},
        Address{"SymbolVersions", 0x6ffffff0, kWild, "it is damaged: the version of its symbol "},
        Address{"VersionNeeds", 0x6ffffffe, kWild, "it is damaged: its version needs (DT_VERNEED) lies outside"}),
    [](const auto& info) { return std::string(info.param.name); });

// PT_DYNAMIC moved where no loaded segment is: the loader would read the
// dynamic entries there.
TEST(ModuleFile, ADynamicSectionOutsideTheSegmentsIsRefused)
{
    std::string bytes = module_bytes();
    const size_t headers = read_field(bytes, k64 ? 32 : 28, k64 ? 8 : 4);
    size_t dynamic = std::string::npos;
    for (size_t i = 0; i < read_field(bytes, k64 ? 56 : 44, 2); ++i)
        if (read_field(bytes, headers + i * (k64 ? 56 : 32), 4) == 2)
            dynamic = headers + i * (k64 ? 56 : 32);
    ASSERT_NE(dynamic, std::string::npos);
    patch(bytes, dynamic + (k64 ? 16 : 8), kWild, k64 ? 8 : 4);  // p_vaddr
    const std::string path = file_holding(bytes);
    const std::string outcome = load(path);
    remove(path.c_str());
    EXPECT_EQ(outcome, "cannot load module '" + path +
                           "': it is damaged: its dynamic section (PT_DYNAMIC) at 0x7FF00000 lies outside the "
                           "segments it loads");
}

// ---- A table's dynamic entry lost while its size or count stays: the
// loader then skips the table (the PLT's relocations, say) that the
// code relies on.  The entry is given another tag, one the loader takes
// no notice of in a library (DT_DEBUG), or removed, the entries after it
// moved up.

struct LostTable {
    const char* name;
    uint64_t tag;     // the table's
    bool removed;     // or retagged
    uint64_t measure;  // the size or count left, as the message names it
};

void PrintTo(const LostTable& lost, std::ostream* out)
{
    *out << lost.name;
}

class LostTableEntry : public ::testing::TestWithParam<LostTable> {};

TEST_P(LostTableEntry, IsRefusedForTheSizeLeftWithoutIt)
{
    std::string bytes = module_bytes();
    const int word = sizeof(void*);
    const size_t value = dynamic_value_offset(bytes, GetParam().tag);
    ASSERT_NE(value, std::string::npos) << "no dynamic entry " << GetParam().tag;
    const size_t entry = value - word;
    if (GetParam().removed) {
        const size_t end = dynamic_value_offset(bytes, 0) - word;  // DT_NULL, which moves up too
        bytes.replace(entry, end - entry, bytes.substr(entry + 2 * word, end - entry));
    } else {
        patch(bytes, entry, 21, word);  // DT_DEBUG
    }
    const std::string path = file_holding(bytes);
    const std::string problem = module_file_problem(path);
    remove(path.c_str());
    char expected[128];
    snprintf(expected, sizeof expected, "it is damaged: its dynamic section has entry 0x%llX without the table 0x%llX",
             static_cast<unsigned long long>(GetParam().measure), static_cast<unsigned long long>(GetParam().tag));
    EXPECT_EQ(problem.rfind(expected, 0), 0u) << problem;
}

constexpr uint64_t kRelocationSize = k64 ? 8 : 18;  // DT_RELASZ, DT_RELSZ
INSTANTIATE_TEST_SUITE_P(
    Elf, LostTableEntry,
    ::testing::Values(LostTable{"PltRelocationsRetagged", 23, false, 2},  // DT_JMPREL, DT_PLTRELSZ
                      LostTable{"PltRelocationsRemoved", 23, true, 2},
                      LostTable{"RelocationsRetagged", kRelocations, false, kRelocationSize},
                      LostTable{"RelocationsRemoved", kRelocations, true, kRelocationSize},
                      LostTable{"InitArrayRetagged", 25, false, 27},  // DT_INIT_ARRAY, DT_INIT_ARRAYSZ
                      LostTable{"FiniArrayRemoved", 26, true, 28},    // DT_FINI_ARRAY, DT_FINI_ARRAYSZ
                      LostTable{"VersionNeedsRetagged", 0x6ffffffe, false, 0x6fffffff}),  // DT_VERNEED(NUM)
    [](const auto& info) { return std::string(info.param.name); });
#endif

// A segment (section) is measured against the file by the bytes it takes
// from the file (p_filesz, SizeOfRawData), not by its size in memory:
// 4 MiB of zeros the file does not hold, and 4 MiB of data it does, load.
TEST(ModuleFile, ALargeArrayOfZerosOrOfDataLoads)
{
    for (const char* name : {"big_bss", "big_data"}) {
        HostContext context;
        try {
            const LoadedModule module(fake(name), context);
            ASSERT_NE(module.find("HALF"), nullptr) << name;
            EXPECT_EQ(module.call(*module.find("HALF"), {3.0}).result, 1.5) << name;
        } catch (const LoadError& error) {
            ADD_FAILURE() << name << ": " << error.what();
        }
    }
}

#ifndef _WIN32
// A FIFO would block the loader's open until someone writes to it.
TEST(ModuleFile, AFifoIsNotOpened)
{
    const std::string path = std::string(MODULE_FILE_TEST_WORK) + "/module.fifo";
    remove(path.c_str());
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(load(path), "cannot load module '" + path + "': it is a FIFO (named pipe), not a regular file");
    remove(path.c_str());
    EXPECT_EQ(load("/dev/null"), "cannot load module '/dev/null': it is a character device, not a regular file");
}
#endif

}  // namespace
}  // namespace hostkit
