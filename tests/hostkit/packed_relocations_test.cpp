// Relative relocations packed in a table of words (DT_RELR), which ld.so
// unpacks and applies without a bound of its own: an even word is the
// address of a word to relocate, an odd one a bitmap of the words after
// the last one reached.  A damaged table writes wherever it says, so the
// module-file check unpacks it as the loader does.  Our own modules have
// none: a linker's (a stand-in module linked with them packed) must
// load, and a small image of our own making, whose table and writable
// words the cases set, shows each rule.
#include <gtest/gtest.h>

#include <elf.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "fake_modules.h"
#include "file_holding.h"
#include "hostkit/host_context.h"
#include "hostkit/load_error.h"
#include "hostkit/loaded_module.h"
#include "hostkit/module_file_check.h"
#include "hostkit/module_image.h"

namespace hostkit {
namespace {

TEST(PackedRelocations, AModuleLinkedWithThemLoadsAndWorks)
{
    HostContext context;
    try {
        const LoadedModule module(fake("packed_relocations"), context);
        ASSERT_NE(module.find("HALF"), nullptr);
        EXPECT_EQ(module.call(*module.find("HALF"), {3.0}).result, 1.5);
    } catch (const LoadError& error) {
        ADD_FAILURE() << error.what();
    }
}

// ---- The image: a read-only segment with the headers, the tables and
// two words to relocate only where text relocations are allowed, and a
// writable segment of exactly as many words as an address and one
// bitmap reach, each holding an address within the module.

constexpr bool k64 = sizeof(void*) == 8;
using Ehdr = std::conditional_t<k64, Elf64_Ehdr, Elf32_Ehdr>;
using Phdr = std::conditional_t<k64, Elf64_Phdr, Elf32_Phdr>;
using Dyn = std::conditional_t<k64, Elf64_Dyn, Elf32_Dyn>;
using Sym = std::conditional_t<k64, Elf64_Sym, Elf32_Sym>;

constexpr uint64_t kWord = sizeof(void*);
constexpr uint64_t kBitmapWords = 8 * kWord - 1;
constexpr uint64_t kAllBits = k64 ? UINT64_MAX : UINT32_MAX;
constexpr uint64_t kWild = 0x7FF00000;
// Addresses (the file offsets in the read-only segment).
constexpr uint64_t kReadOnlyWord = 0x100;      // holds kData
constexpr uint64_t kReadOnlyWildWord = 0x108;  // holds kWild
constexpr uint64_t kStrings = 0x140, kSymbols = 0x180, kTable = 0x200, kDynamic = 0x300, kReadOnlyEnd = 0x400;
constexpr uint64_t kData = 0x1400, kDataWords = 1 + kBitmapWords, kDataEnd = kData + kDataWords * kWord;

// A dynamic entry of the image changed: its value, or left out.
constexpr uint64_t kLeftOut = UINT64_MAX;
using Changes = std::map<uint64_t, uint64_t>;

template <class T>
void put(std::string& bytes, uint64_t offset, const T& value)
{
    memcpy(&bytes[offset], &value, sizeof value);
}

void put_header(std::string& bytes)
{
    Ehdr header{};
    memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = k64 ? ELFCLASS64 : ELFCLASS32;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_DYN;
    header.e_machine = k64 ? EM_X86_64 : EM_386;
    header.e_version = EV_CURRENT;
    header.e_phoff = sizeof(Ehdr);
    header.e_ehsize = sizeof(Ehdr);
    header.e_phentsize = sizeof(Phdr);
    header.e_phnum = 3;
    put(bytes, 0, header);
}

// The string and symbol tables (an empty name, the null symbol) and the
// packed table of `words` words, as changed; the section's size.
uint64_t put_dynamic(std::string& bytes, uint64_t words, const Changes& changes)
{
    std::map<uint64_t, uint64_t> dynamic = {{DT_STRTAB, kStrings}, {DT_STRSZ, 1},
                                            {DT_SYMTAB, kSymbols}, {DT_SYMENT, sizeof(Sym)},
                                            {DT_RELR, kTable},     {DT_RELRSZ, words * kWord},
                                            {DT_RELRENT, kWord}};
    for (const auto& [tag, value] : changes)
        if (value == kLeftOut)
            dynamic.erase(tag);
        else
            dynamic[tag] = value;
    uint64_t at = kDynamic;
    for (const auto& [tag, value] : dynamic) {
        Dyn entry{};
        entry.d_tag = tag;
        entry.d_un.d_val = value;
        put(bytes, at, entry);
        at += sizeof(Dyn);
    }
    return at + sizeof(Dyn) - kDynamic;  // and DT_NULL
}

void put_segments(std::string& bytes, uint64_t dynamic_size)
{
    const auto segment = [](uint32_t type, uint64_t offset, uint64_t address, uint64_t size, uint32_t flags) {
        Phdr phdr{};
        phdr.p_type = type;
        phdr.p_offset = offset;
        phdr.p_vaddr = phdr.p_paddr = address;
        phdr.p_filesz = phdr.p_memsz = size;
        phdr.p_flags = flags;
        phdr.p_align = type == PT_LOAD ? 0x1000 : kWord;
        return phdr;
    };
    put(bytes, sizeof(Ehdr), segment(PT_LOAD, 0, 0, kReadOnlyEnd, PF_R));
    put(bytes, sizeof(Ehdr) + sizeof(Phdr), segment(PT_LOAD, kReadOnlyEnd, kData, kDataWords * kWord, PF_R | PF_W));
    put(bytes, sizeof(Ehdr) + 2 * sizeof(Phdr), segment(PT_DYNAMIC, kDynamic, kDynamic, dynamic_size, PF_R));
}

std::string packed_image(const std::vector<uint64_t>& table, const Changes& changes)
{
    std::string bytes(kReadOnlyEnd + kDataWords * kWord, '\0');
    put_header(bytes);
    put_segments(bytes, put_dynamic(bytes, table.size(), changes));
    const auto put_word = [&](uint64_t offset, uint64_t value) {
        memcpy(&bytes[offset], &value, kWord);  // little-endian: the low bytes first
    };
    put_word(kReadOnlyWord, kData);
    put_word(kReadOnlyWildWord, kWild);
    for (uint64_t i = 0; i < table.size(); ++i)
        put_word(kTable + i * kWord, table[i]);
    for (uint64_t i = 0; i < kDataWords; ++i)
        put_word(kReadOnlyEnd + i * kWord, kData);
    return bytes;
}

std::string problem_of(const std::string& bytes)
{
    const std::string path = file_holding(bytes);
    const std::string problem = module_file_problem(path);
    remove(path.c_str());
    return problem;
}

struct Packed {
    const char* name;
    std::vector<uint64_t> table;
    Changes changes;
    std::string reason;  // the message's start; empty where the image is sound
};

void PrintTo(const Packed& packed, std::ostream* out)
{
    *out << packed.name;
}

class PackedTable : public ::testing::TestWithParam<Packed> {};

TEST_P(PackedTable, IsUnpackedAsTheLoaderUnpacksIt)
{
    const std::string problem = problem_of(packed_image(GetParam().table, GetParam().changes));
    if (GetParam().reason.empty())
        EXPECT_EQ(problem, "");
    else
        EXPECT_EQ(problem.rfind("it is damaged: " + GetParam().reason, 0), 0u) << problem;
}

const std::string kTableName = "its packed relative relocations (DT_RELR)";
const std::string kWordSize = std::to_string(kWord);

INSTANTIATE_TEST_SUITE_P(
    Elf, PackedTable,
    ::testing::Values(
        // The address's word and every word of a full bitmap after it:
        // the writable segment to its last word.
        Packed{"AnAddressAndAFullBitmap", {kData, kAllBits}, {}, ""},
        // A bitmap of no bits moves on all the same: the next bitmap's
        // first bit is the word after the writable segment.
        Packed{"ABitmapPastTheWritableSegment",
               {kData, 1, 3},
               {},
               "a relocation at " + hex(kDataEnd) + " writes outside its writable segments"},
        Packed{"AnAddressInReadOnlyData",
               {kReadOnlyWord},
               {},
               "a relocation at " + hex(kReadOnlyWord) + " writes outside its writable segments"},
        // With text relocations any loaded word may be written, and what
        // it holds is the value relocated: an address within the module.
        Packed{"ATextRelocation", {kReadOnlyWord}, {{DT_TEXTREL, 0}}, ""},
        Packed{"ATextRelocationOfAWildWord",
               {kReadOnlyWildWord},
               {{DT_TEXTREL, 0}},
               "a relocation at " + hex(kReadOnlyWildWord) + " points outside the module"},
        // As a linker writes them, in ascending order: none twice.
        Packed{"TheSameWordTwice", {kData, kData}, {}, kTableName + " go back to " + hex(kData) + ", a word"},
        Packed{"ABitmapFirst", {1, kData}, {}, kTableName + " begin with a bitmap, before any address"},
        Packed{"NoSize", {kData}, {{DT_RELRSZ, kLeftOut}}, kTableName + " have no size"},
        Packed{"SizeNotOfWholeWords", {kData, 1}, {{DT_RELRSZ, kWord + 1}},
               kTableName + " are not a whole number of words"},
        Packed{"NoEntrySize", {kData}, {{DT_RELRENT, kLeftOut}},
               kTableName + " give no entry size of " + kWordSize + " bytes"},
        Packed{"EntrySizeOfHalfAWord", {kData}, {{DT_RELRENT, kWord / 2}},
               kTableName + " give no entry size of " + kWordSize + " bytes"},
        Packed{"TableOutsideTheSegments", {kData}, {{DT_RELR, kWild}},
               kTableName + " at " + hex(kWild) + ", " + kWordSize + " bytes, lies outside the segments"},
        Packed{"SizeWithoutTheTable", {kData}, {{DT_RELR, kLeftOut}},
               "its dynamic section has entry 0x23 without the table 0x24"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hostkit
