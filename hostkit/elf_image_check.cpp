#include "hostkit/elf_image_check.h"

#include <elf.h>
#include <stdint.h>
#include <string.h>

#include <array>
#include <map>
#include <optional>
#include <set>
#include <type_traits>
#include <vector>

namespace hostkit {

namespace {

// The structures and relocation numbers of this program's own class
// (an x86-64 build loads 64-bit modules, an i386 build 32-bit ones); only
// that class's, as the other's would go unused.
#if UINTPTR_MAX > 0xFFFFFFFFu
struct Elf {
    using Phdr = Elf64_Phdr;
    using Dyn = Elf64_Dyn;
    using Sym = Elf64_Sym;
    using Rel = Elf64_Rel;
    using Rela = Elf64_Rela;
    static constexpr uint64_t kWord = 8;
    static uint64_t symbol_of(uint64_t info) { return ELF64_R_SYM(info); }
    static uint32_t type_of(uint64_t info) { return ELF64_R_TYPE(info); }
    static constexpr uint32_t kNone = R_X86_64_NONE, kRelative = R_X86_64_RELATIVE, kCopy = R_X86_64_COPY,
                              kIrelative = R_X86_64_IRELATIVE;
    static constexpr bool kPltRelMayBeRel = false;  // ld.so takes only RELA for the PLT here
};
#else
struct Elf {
    using Phdr = Elf32_Phdr;
    using Dyn = Elf32_Dyn;
    using Sym = Elf32_Sym;
    using Rel = Elf32_Rel;
    using Rela = Elf32_Rela;
    static constexpr uint64_t kWord = 4;
    static uint64_t symbol_of(uint64_t info) { return ELF32_R_SYM(info); }
    static uint32_t type_of(uint64_t info) { return ELF32_R_TYPE(info); }
    static constexpr uint32_t kNone = R_386_NONE, kRelative = R_386_RELATIVE, kCopy = R_386_COPY,
                              kIrelative = R_386_IRELATIVE;
    static constexpr bool kPltRelMayBeRel = true;
};
#endif

// The machine an ELF e_machine names, for messages.
std::string elf_machine_name(unsigned machine)
{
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

// A loaded segment (PT_LOAD): where it lies in memory, relative to where
// the loader puts the file, and where its bytes come from in the file.
struct Segment {
    uint64_t address, memory_size, offset, file_size;
    uint32_t flags;
};

// The file as the loader maps it: the bytes at an address, read from
// the file where a segment's file part holds them.
class LoadedImage {
public:
    LoadedImage(const FileBytes& file, std::vector<Segment> loads) : file_(file), loads_(std::move(loads)) {}

    // The segment whose file part (or memory, with `file_part` false)
    // holds [address, address + length); null when none does.
    const Segment* holding(uint64_t address, uint64_t length, bool file_part = true) const
    {
        for (const Segment& segment : loads_) {
            const uint64_t size = file_part ? segment.file_size : segment.memory_size;
            if (address >= segment.address && address - segment.address <= size &&
                length <= size - (address - segment.address))
                return &segment;
        }
        return nullptr;
    }
    // Within the loaded segments or between them: where a pointer into the
    // module may point, the end of its last segment included.
    bool spans(uint64_t address) const
    {
        return address >= loads_.front().address && address <= loads_.back().address + loads_.back().memory_size;
    }
    bool executable(uint64_t address) const
    {
        const Segment* segment = holding(address, 1, false);
        return segment != nullptr && (segment->flags & PF_X) != 0;
    }
    bool writable(uint64_t address, uint64_t length) const
    {
        const Segment* segment = holding(address, length, false);
        return segment != nullptr && (segment->flags & PF_W) != 0;
    }
    std::vector<unsigned char> bytes(uint64_t address, uint64_t length) const
    {
        const Segment* segment = holding(address, length);
        return segment == nullptr ? std::vector<unsigned char>{}
                                  : file_.bytes(segment->offset + (address - segment->address), length);
    }
    template <class T>
    std::optional<T> read(uint64_t address) const
    {
        const std::vector<unsigned char> bytes = this->bytes(address, sizeof(T));
        if (bytes.size() != sizeof(T))
            return std::nullopt;
        T value;
        memcpy(&value, bytes.data(), sizeof value);
        return value;
    }
    // Entry `index` of the table of `size`-byte entries at `address`.
    template <class T>
    std::optional<T> entry(uint64_t address, uint64_t index) const
    {
        if (index > (UINT64_MAX - address) / sizeof(T))
            return std::nullopt;
        return read<T>(address + index * sizeof(T));
    }

private:
    const FileBytes& file_;
    std::vector<Segment> loads_;
};

std::string outside(const std::string& what)
{
    return damaged(what + " lies outside the segments it loads");
}

// ---- Program headers ------------------------------------------------

// The loaded segments in ascending order, each no smaller in memory than
// in the file, within the address space of the class; every other
// segment whose bytes the loader or the unwinder reads within the file
// part of one of them.
std::string segments_problem(const std::vector<Elf::Phdr>& headers, std::vector<Segment>& loads)
{
    const uint64_t address_limit = Elf::kWord == 8 ? UINT64_MAX : UINT32_MAX;
    for (size_t i = 0; i < headers.size(); ++i) {
        const auto& header = headers[i];
        if (header.p_type != PT_LOAD)
            continue;
        const std::string segment = "its loaded segment " + std::to_string(i + 1);
        if (header.p_memsz < header.p_filesz)
            return damaged(segment + " is smaller in memory than in the file");
        if (header.p_vaddr > address_limit - header.p_memsz)
            return damaged(segment + " ends beyond the address space");
        if (!loads.empty() && header.p_vaddr < loads.back().address)
            return damaged(segment + " is out of order: the loader maps them in ascending order");
        // What a linker writes, and what a damaged offset or flag breaks
        // while the loader maps it all the same: the file's parts in the
        // order of the segments, each once; every segment readable; code
        // all from the file, none of it zeros.
        if (!loads.empty() && header.p_offset < loads.back().offset + loads.back().file_size)
            return damaged(segment + " takes bytes of the file that another one takes");
        if ((header.p_flags & PF_R) == 0)
            return damaged(segment + " cannot be read");
        if ((header.p_flags & PF_X) != 0 && header.p_memsz != header.p_filesz)
            return damaged(segment + " holds code of which part is not in the file");
        loads.push_back({header.p_vaddr, header.p_memsz, header.p_offset, header.p_filesz, header.p_flags});
    }
    if (loads.empty())
        return damaged("it loads no segment");
    return {};
}

const char* read_segment_name(uint32_t type)
{
    switch (type) {
    case PT_DYNAMIC: return "its dynamic section (PT_DYNAMIC)";
    case PT_NOTE: return "its notes (PT_NOTE)";
    case PT_PHDR: return "its program header table (PT_PHDR)";
    case PT_TLS: return "its thread-local data (PT_TLS)";
    case PT_GNU_EH_FRAME: return "its unwinding table (PT_GNU_EH_FRAME)";
    case PT_GNU_PROPERTY: return "its properties (PT_GNU_PROPERTY)";
    case PT_GNU_RELRO: return "its read-only-after-relocation range (PT_GNU_RELRO)";
    default: return nullptr;
    }
}

std::string read_segments_problem(const std::vector<Elf::Phdr>& headers, const LoadedImage& image)
{
    for (const auto& header : headers) {
        const char* name = read_segment_name(header.p_type);
        if (name == nullptr)
            continue;
        const std::string where = std::string(name) + " at " + hex(header.p_vaddr);
        if (header.p_type == PT_GNU_RELRO) {
            // Made read-only by address: a wild one would protect another
            // library's memory.
            if (image.holding(header.p_vaddr, header.p_memsz, false) == nullptr)
                return outside(where);
        } else if (header.p_type == PT_TLS) {
            if (image.holding(header.p_vaddr, header.p_filesz) == nullptr)
                return outside(where);
            if (header.p_memsz < header.p_filesz || header.p_memsz > (1u << 30) ||
                (header.p_align & (header.p_align - 1)) != 0)
                return damaged(where + " has a size or alignment no loader can take");
        } else {
            const uint64_t size = header.p_memsz > header.p_filesz ? header.p_memsz : header.p_filesz;
            if (image.holding(header.p_vaddr, size) == nullptr)
                return outside(where);
        }
        // The loader writes the relocated addresses into a dynamic section
        // it is told is writable.
        if (header.p_type == PT_DYNAMIC && (header.p_flags & PF_W) != 0 && !image.writable(header.p_vaddr, 1))
            return damaged(where + " is marked writable in a read-only segment");
    }
    return {};
}

// ---- Dynamic section ------------------------------------------------

// The entries of the dynamic section, the last of each tag, as the
// loader keeps them, and every library name.
struct Dynamic {
    std::map<uint64_t, uint64_t> values;
    std::vector<uint64_t> needed;
    bool has(uint64_t tag) const { return values.count(tag) != 0; }
    uint64_t operator[](uint64_t tag) const
    {
        const auto found = values.find(tag);
        return found == values.end() ? 0 : found->second;
    }
};

std::string read_dynamic(const std::vector<Elf::Phdr>& headers, const LoadedImage& image, Dynamic& dynamic)
{
    for (const auto& header : headers) {
        if (header.p_type != PT_DYNAMIC)
            continue;
        for (uint64_t i = 0;; ++i) {
            const auto entry = image.entry<Elf::Dyn>(header.p_vaddr, i);
            if (!entry)
                return damaged("its dynamic section has no end (DT_NULL) within its segment");
            const uint64_t tag = static_cast<uint64_t>(entry->d_tag);
            if (tag == DT_NULL)
                break;
            dynamic.values[tag] = entry->d_un.d_val;
            if (tag == DT_NEEDED)
                dynamic.needed.push_back(entry->d_un.d_val);
        }
    }
    if (dynamic.values.empty())
        return damaged("it has no dynamic section");
    return {};
}

// What the checks of the dynamic section share: the file as loaded, its
// dynamic entries and its string table.
struct Tables {
    const LoadedImage& image;
    const Dynamic& dynamic;
    std::vector<unsigned char> strings;
    uint64_t symbols = 0;              // DT_SYMTAB
    uint64_t highest_version = 0;      // the largest version index defined or needed
    bool text_relocations = false;

    std::string name(uint64_t offset) const
    {
        return offset < strings.size() ? std::string(reinterpret_cast<const char*>(strings.data() + offset)) : "";
    }
};

std::string strings_problem(Tables& tables)
{
    const Dynamic& dynamic = tables.dynamic;
    if (!dynamic.has(DT_STRTAB) || !dynamic.has(DT_STRSZ))
        return damaged("its dynamic section gives no string table (DT_STRTAB and DT_STRSZ)");
    tables.strings = tables.image.bytes(dynamic[DT_STRTAB], dynamic[DT_STRSZ]);
    if (tables.strings.size() != dynamic[DT_STRSZ] || tables.strings.empty())
        return outside("its string table (DT_STRTAB " + hex(dynamic[DT_STRTAB]) + ", " +
                       std::to_string(dynamic[DT_STRSZ]) + " bytes)");
    // Every name then ends within the table.
    if (tables.strings.back() != 0)
        return damaged("its string table does not end with a zero byte");
    const std::pair<uint64_t, const char*> names[] = {{DT_SONAME, "its own name (DT_SONAME)"},
                                                      {DT_RPATH, "its library path (DT_RPATH)"},
                                                      {DT_RUNPATH, "its library path (DT_RUNPATH)"},
                                                      {DT_AUXILIARY, "its filter name (DT_AUXILIARY)"},
                                                      {DT_FILTER, "its filter name (DT_FILTER)"}};
    for (const auto& [tag, what] : names)
        if (dynamic.has(tag) && dynamic[tag] >= tables.strings.size())
            return damaged(std::string(what) + " lies outside its string table");
    for (const uint64_t needed : dynamic.needed)
        if (needed >= tables.strings.size())
            return damaged("the name of a library it needs (DT_NEEDED) lies outside its string table");
    return {};
}

// Symbol `index`: within the table, its name within the string table,
// and a resolver the loader would call (STT_GNU_IFUNC) within its code.
std::string symbol_problem(const Tables& tables, uint64_t index)
{
    const auto symbol = tables.image.entry<Elf::Sym>(tables.symbols, index);
    const std::string which = "its symbol " + std::to_string(index);
    if (!symbol)
        return outside(which);
    if (symbol->st_name >= tables.strings.size())
        return damaged(which + " has a name outside its string table");
    const unsigned type = ELF64_ST_TYPE(symbol->st_info);
    if (symbol->st_shndx == SHN_UNDEF) {
        // One the module takes from another library; were it bound within
        // the module, the loader would give it address 0 there.
        if (ELF64_ST_BIND(symbol->st_info) == STB_LOCAL || ELF64_ST_VISIBILITY(symbol->st_other) != STV_DEFAULT)
            return damaged(which + " is undefined yet bound within the module");
    } else if ((type == STT_FUNC || type == STT_GNU_IFUNC) && symbol->st_shndx != SHN_ABS &&
               !tables.image.executable(symbol->st_value)) {
        return damaged(which + " is a function outside its code");
    }
    return {};
}

std::string symbols_problem(Tables& tables)
{
    if (!tables.dynamic.has(DT_SYMTAB))
        return damaged("its dynamic section gives no symbol table (DT_SYMTAB)");
    if (tables.dynamic.has(DT_SYMENT) && tables.dynamic[DT_SYMENT] != sizeof(Elf::Sym))
        return damaged("its symbol table's entries (DT_SYMENT) are not of this class's size");
    tables.symbols = tables.dynamic[DT_SYMTAB];
    return {};
}

// DT_HASH: the buckets and chains within the file, each symbol they name
// sound, and no chain that goes round in a circle (a lookup would never
// end).
std::string hash_problem(const Tables& tables)
{
    const uint64_t table = tables.dynamic[DT_HASH];
    const auto head = tables.image.read<std::array<uint32_t, 2>>(table);
    if (!head)
        return outside("its hash table (DT_HASH " + hex(table) + ")");
    const uint64_t buckets = (*head)[0], chains = (*head)[1];
    const std::vector<unsigned char> words = tables.image.bytes(table + 8, 4 * (buckets + chains));
    if (buckets == 0 || words.size() != 4 * (buckets + chains))
        return outside("its hash table (DT_HASH " + hex(table) + ", " + std::to_string(buckets) + " buckets)");
    const auto word = [&](uint64_t i) { return little_endian(words.data() + 4 * i, 4); };
    std::vector<uint64_t> walked_in(chains, UINT64_MAX);  // the bucket whose chain reached each symbol
    for (uint64_t bucket = 0; bucket < buckets; ++bucket) {
        for (uint64_t symbol = word(bucket); symbol != STN_UNDEF; symbol = word(buckets + symbol)) {
            if (symbol >= chains)
                return damaged("its hash table names symbol " + std::to_string(symbol) + " of " +
                               std::to_string(chains));
            if (walked_in[symbol] == bucket)
                return damaged("its hash table has a chain that goes round in a circle");
            if (walked_in[symbol] != UINT64_MAX)
                break;  // the rest of this chain was walked from another bucket
            walked_in[symbol] = bucket;
            if (std::string problem = symbol_problem(tables, symbol); !problem.empty())
                return problem;
        }
    }
    return {};
}

// DT_GNU_HASH: a Bloom filter of a power of two words (the loader masks
// with its size less one), the buckets, and each chain ending (its last
// value odd) within the file.
std::string gnu_hash_problem(const Tables& tables)
{
    const uint64_t table = tables.dynamic[DT_GNU_HASH];
    const auto head = tables.image.read<std::array<uint32_t, 4>>(table);
    if (!head)
        return outside("its GNU hash table (DT_GNU_HASH " + hex(table) + ")");
    const uint64_t buckets = (*head)[0], first_symbol = (*head)[1], filter_words = (*head)[2];
    if (filter_words == 0 || (filter_words & (filter_words - 1)) != 0)
        return damaged("its GNU hash table's filter has " + std::to_string(filter_words) +
                       " words, not a power of two");
    const uint64_t bucket_start = table + 16 + filter_words * Elf::kWord;
    const std::vector<unsigned char> bucket_words = tables.image.bytes(bucket_start, 4 * buckets);
    if (bucket_words.size() != 4 * buckets)
        return outside("its GNU hash table (DT_GNU_HASH " + hex(table) + ", " + std::to_string(buckets) +
                       " buckets)");
    const uint64_t chain_start = bucket_start + 4 * buckets;
    std::set<uint64_t> walked;  // a chain that reaches a symbol walked before goes on as it did then
    for (uint64_t bucket = 0; bucket < buckets; ++bucket) {
        uint64_t symbol = little_endian(bucket_words.data() + 4 * bucket, 4);
        if (symbol == 0)
            continue;
        if (symbol < first_symbol)
            return damaged("its GNU hash table names symbol " + std::to_string(symbol) +
                           " before its first hashed one");
        for (; walked.insert(symbol).second; ++symbol) {
            const auto value = tables.image.read<uint32_t>(chain_start + 4 * (symbol - first_symbol));
            if (!value)
                return damaged("its GNU hash table has a chain with no end within its segment");
            if (std::string problem = symbol_problem(tables, symbol); !problem.empty())
                return problem;
            if (*value & 1)
                break;
        }
    }
    return {};
}

// DT_VERDEF and DT_VERNEED: each record and its auxiliary records within
// the file (the loader follows their next offsets until a zero one, with
// no count), each name within the string table, and each library named
// one the module needs (ld.so asserts it is loaded).
std::string versions_problem(Tables& tables)
{
    const Dynamic& dynamic = tables.dynamic;
    if (dynamic.has(DT_VERSYM) != (dynamic.has(DT_VERDEF) || dynamic.has(DT_VERNEED)))
        return damaged(dynamic.has(DT_VERSYM)
                           ? "its symbol versions (DT_VERSYM) name no version definitions or needs"
                           : "it defines or needs versions but gives its symbols none (DT_VERSYM)");
    if (dynamic.has(DT_VERDEF)) {
        uint64_t at = dynamic[DT_VERDEF];
        for (;;) {
            const auto definition = tables.image.read<Elf32_Verdef>(at);
            if (!definition)
                return outside("its version definitions (DT_VERDEF)");
            const auto name = tables.image.read<Elf32_Verdaux>(at + definition->vd_aux);
            if (!name || name->vda_name >= tables.strings.size())
                return damaged("a version it defines has no name within its string table");
            if ((definition->vd_ndx & 0x7FFF) > tables.highest_version)
                tables.highest_version = definition->vd_ndx & 0x7FFF;
            if (definition->vd_next == 0)
                break;
            at += definition->vd_next;
        }
    }
    if (dynamic.has(DT_VERNEED)) {
        uint64_t at = dynamic[DT_VERNEED];
        for (;;) {
            const auto need = tables.image.read<Elf32_Verneed>(at);
            if (!need)
                return outside("its version needs (DT_VERNEED)");
            bool named = false;
            for (const uint64_t needed : dynamic.needed)
                named = named || (need->vn_file < tables.strings.size() &&
                                  tables.name(need->vn_file) == tables.name(needed));
            if (!named)
                return damaged("its version needs name a library it does not need (DT_NEEDED)");
            for (uint64_t aux = at + need->vn_aux;;) {
                const auto version = tables.image.read<Elf32_Vernaux>(aux);
                if (!version || version->vna_name >= tables.strings.size())
                    return damaged("a version it needs has no name within its string table");
                if ((version->vna_other & 0x7FFF) > tables.highest_version)
                    tables.highest_version = version->vna_other & 0x7FFF;
                if (version->vna_next == 0)
                    break;
                aux += version->vna_next;
            }
            if (need->vn_next == 0)
                break;
            at += need->vn_next;
        }
    }
    return {};
}

// One relocation of either form, as the loader applies it.
struct Relocation {
    uint64_t target;
    uint64_t symbol;
    uint32_t type;
    bool has_addend;
    uint64_t addend;
};

struct RelocationTable {
    uint64_t address_tag, size_tag, entry_size_tag;
    bool with_addends;
    const char* name;
};

// The entries of one table: given whole (its size and entry size, which
// ld.so reads without looking whether they are there) and within the
// file.
std::string read_relocations(const Tables& tables, const RelocationTable& table, std::vector<Relocation>& all)
{
    const Dynamic& dynamic = tables.dynamic;
    const uint64_t entry_size = table.with_addends ? sizeof(Elf::Rela) : sizeof(Elf::Rel);
    const std::string what = std::string(table.name) + " (" + (table.with_addends ? "RELA" : "REL") + ")";
    if (!dynamic.has(table.size_tag))
        return damaged(what + " has no size");
    if (table.entry_size_tag != 0 && dynamic[table.entry_size_tag] != entry_size)
        return damaged(what + " gives no entry size of " + std::to_string(entry_size) + " bytes");
    const uint64_t address = dynamic[table.address_tag], size = dynamic[table.size_tag];
    if (size % entry_size != 0)
        return damaged(what + " is not a whole number of entries");
    const std::vector<unsigned char> bytes = tables.image.bytes(address, size);
    if (bytes.size() != size)
        return outside(what + " at " + hex(address) + ", " + std::to_string(size) + " bytes,");
    for (uint64_t at = 0; at < size; at += entry_size) {
        Elf::Rela entry{};
        memcpy(&entry, bytes.data() + at, entry_size);
        all.push_back({entry.r_offset, Elf::symbol_of(entry.r_info), Elf::type_of(entry.r_info), table.with_addends,
                       table.with_addends ? static_cast<uint64_t>(entry.r_addend) : 0});
    }
    return {};
}

// The value a relocation puts at its target, before the load address is
// added: its addend, or for REL what the target holds in the file.
std::optional<uint64_t> addend_of(const Tables& tables, const Relocation& relocation)
{
    if (relocation.has_addend)
        return relocation.addend;
    const auto held = tables.image.read<std::conditional_t<Elf::kWord == 8, uint64_t, uint32_t>>(relocation.target);
    return held ? std::optional<uint64_t>(*held) : std::nullopt;
}

std::string relocation_problem(const Tables& tables, const Relocation& relocation)
{
    const std::string which = "a relocation at " + hex(relocation.target);
    if (relocation.type == Elf::kNone)
        return {};
    if (relocation.type == Elf::kCopy)
        return damaged(which + " is a copy relocation, which only a program has");
    const bool target_sound = tables.text_relocations
                                  ? tables.image.holding(relocation.target, Elf::kWord, false) != nullptr
                                  : tables.image.writable(relocation.target, Elf::kWord);
    if (!target_sound)
        return damaged(which + " writes outside its writable segments");
    if (relocation.type == Elf::kRelative) {
        const auto value = addend_of(tables, relocation);
        if (!value || !tables.image.spans(*value))
            return damaged(which + " points outside the module");
    }
    if (relocation.type == Elf::kIrelative) {
        const auto resolver = addend_of(tables, relocation);
        if (!resolver || !tables.image.executable(*resolver))
            return damaged(which + " calls a resolver outside its code");
    }
    if (relocation.symbol == STN_UNDEF)
        return {};
    if (std::string problem = symbol_problem(tables, relocation.symbol); !problem.empty())
        return problem;
    if (tables.dynamic.has(DT_VERSYM)) {
        // The loader looks the symbol's version up in an array of the
        // versions it found, by this index, without a bound.
        const auto version = tables.image.entry<uint16_t>(tables.dynamic[DT_VERSYM], relocation.symbol);
        if (!version)
            return outside("the version of its symbol " + std::to_string(relocation.symbol));
        if ((*version & 0x7FFF) > tables.highest_version)
            return damaged("its symbol " + std::to_string(relocation.symbol) + " has version " +
                           std::to_string(*version & 0x7FFF) + ", which it neither defines nor needs");
    }
    return {};
}

// DT_RELR: relative relocations packed as the loader unpacks them, each
// word of the table either an address (even), of a word to relocate, or
// a bitmap (odd) of the words after the last one an address or bitmap
// reached, bit 1 for the first, one word for each of its other bits.
// Each word it relocates is taken as a relative relocation of REL form
// (what the word holds is its addend), and checked as one as soon as it
// is unpacked: a bitmap names up to 63 words, so a damaged table would
// otherwise make far more of them than the file has words.  ld.so
// applies them before the other tables.
std::string read_packed_relatives(const Tables& tables, std::vector<Relocation>& all)
{
    const Dynamic& dynamic = tables.dynamic;
    const std::string what = "its packed relative relocations (DT_RELR)";
    if (!dynamic.has(DT_RELRSZ))
        return damaged(what + " have no size");
    // ld.so asserts the entry size, reading it without looking whether
    // it is there.
    if (dynamic[DT_RELRENT] != Elf::kWord)
        return damaged(what + " give no entry size of " + std::to_string(Elf::kWord) + " bytes");
    const uint64_t address = dynamic[DT_RELR], size = dynamic[DT_RELRSZ];
    if (size % Elf::kWord != 0)
        return damaged(what + " are not a whole number of words");
    const std::vector<unsigned char> bytes = tables.image.bytes(address, size);
    if (bytes.size() != size)
        return outside(what + " at " + hex(address) + ", " + std::to_string(size) + " bytes,");
    constexpr uint64_t kBitmapWords = 8 * Elf::kWord - 1;
    std::optional<uint64_t> next;  // the word after the last one reached; none before an address
    const auto relocate = [&](uint64_t target) {
        all.push_back({target, STN_UNDEF, Elf::kRelative, false, 0});
        return relocation_problem(tables, all.back());
    };
    for (uint64_t at = 0; at < size; at += Elf::kWord) {
        const uint64_t word = little_endian(bytes.data() + at, Elf::kWord);
        if ((word & 1) == 0) {
            // A word relocated twice would hold the load address twice
            // over; a linker writes the words in ascending order.
            if (next && word < *next)
                return damaged(what + " go back to " + hex(word) + ", a word they have passed");
            if (std::string problem = relocate(word); !problem.empty())
                return problem;
            next = word + Elf::kWord;
            continue;
        }
        // ld.so would write from address 0, not the module's.
        if (!next)
            return damaged(what + " begin with a bitmap, before any address");
        for (uint64_t bit = 1; bit <= kBitmapWords; ++bit)
            if ((word >> bit & 1) != 0)
                if (std::string problem = relocate(*next + (bit - 1) * Elf::kWord); !problem.empty())
                    return problem;
        *next += kBitmapWords * Elf::kWord;
    }
    return {};
}

std::string relocations_problem(const Tables& tables, std::vector<Relocation>& all)
{
    const Dynamic& dynamic = tables.dynamic;
    const RelocationTable kTables[] = {{DT_RELA, DT_RELASZ, DT_RELAENT, true, "its relocation table"},
                                       {DT_REL, DT_RELSZ, DT_RELENT, false, "its relocation table"}};
    if (dynamic.has(DT_RELR))
        if (std::string problem = read_packed_relatives(tables, all); !problem.empty())
            return problem;
    for (const RelocationTable& table : kTables) {
        if (!dynamic.has(table.address_tag))
            continue;
        const size_t first = all.size();
        if (std::string problem = read_relocations(tables, table, all); !problem.empty())
            return problem;
        // ld.so applies the first DT_RELACOUNT (DT_RELCOUNT) as relative
        // relocations without looking at their type, and asserts it.
        const uint64_t relative = dynamic[table.with_addends ? DT_RELACOUNT : DT_RELCOUNT];
        for (size_t i = first; i < all.size() && i - first < relative; ++i)
            if (all[i].type != Elf::kRelative)
                return damaged("its relocation " + std::to_string(i - first + 1) +
                               " is counted relative (DT_RELACOUNT) but is not");
    }
    if (dynamic.has(DT_JMPREL)) {
        const uint64_t kind = dynamic[DT_PLTREL];
        if (!dynamic.has(DT_PLTREL) || (kind != DT_RELA && !(Elf::kPltRelMayBeRel && kind == DT_REL)))
            return damaged("its PLT relocations (DT_PLTREL) are of no kind this loader takes");
        const RelocationTable plt{DT_JMPREL, DT_PLTRELSZ, 0, kind == DT_RELA, "its PLT relocation table"};
        if (std::string problem = read_relocations(tables, plt, all); !problem.empty())
            return problem;
    }
    for (const Relocation& relocation : all)
        if (std::string problem = relocation_problem(tables, relocation); !problem.empty())
            return problem;
    return {};
}

// DT_INIT and DT_FINI within the code; each entry of the init and fini
// arrays, which the loader calls, relocated to an address within the
// code (or to a symbol of another library).
std::string initializers_problem(const Tables& tables, const std::vector<Relocation>& relocations)
{
    const Dynamic& dynamic = tables.dynamic;
    for (const auto& [tag, what] : {std::pair<uint64_t, const char*>{DT_INIT, "its initializer (DT_INIT)"},
                                    {DT_FINI, "its finalizer (DT_FINI)"}})
        if (dynamic.has(tag) && !tables.image.executable(dynamic[tag]))
            return damaged(std::string(what) + " at " + hex(dynamic[tag]) + " lies outside its code");
    struct Array {
        uint64_t address_tag, size_tag;
        const char* name;
    };
    const Array arrays[] = {{DT_INIT_ARRAY, DT_INIT_ARRAYSZ, "its init array (DT_INIT_ARRAY)"},
                            {DT_FINI_ARRAY, DT_FINI_ARRAYSZ, "its fini array (DT_FINI_ARRAY)"},
                            {DT_PREINIT_ARRAY, DT_PREINIT_ARRAYSZ, "its preinit array (DT_PREINIT_ARRAY)"}};
    std::map<uint64_t, const Relocation*> last_at;  // the relocation applied last at each target
    for (const Relocation& relocation : relocations)
        last_at[relocation.target] = &relocation;
    for (const Array& array : arrays) {
        if (!dynamic.has(array.address_tag))
            continue;
        const uint64_t address = dynamic[array.address_tag], size = dynamic[array.size_tag];
        if (!dynamic.has(array.size_tag))
            return damaged(std::string(array.name) + " has no size");
        if (tables.image.holding(address, size, false) == nullptr)
            return outside(std::string(array.name) + " at " + hex(address) + ", " + std::to_string(size) +
                           " bytes,");
        for (uint64_t slot = address; slot + Elf::kWord <= address + size; slot += Elf::kWord) {
            const auto found = last_at.find(slot);
            const Relocation* last = found == last_at.end() ? nullptr : found->second;
            bool sound = false;
            if (last != nullptr && last->type == Elf::kRelative) {
                const auto value = addend_of(tables, *last);
                sound = value && tables.image.executable(*value);
            } else if (last != nullptr && last->symbol != STN_UNDEF) {
                const auto symbol = tables.image.entry<Elf::Sym>(tables.symbols, last->symbol);
                sound = symbol && (symbol->st_shndx == SHN_UNDEF || tables.image.executable(symbol->st_value));
            }
            if (!sound)
                return damaged(std::string(array.name) + " has an entry at " + hex(slot) +
                               " that is not relocated to its code");
        }
    }
    return {};
}

// A size or count without the table it measures: what is left when a
// table's tag is damaged, and the loader then skips the table (the PLT's
// relocations, say) that the code relies on.
std::string unpaired_problem(const Dynamic& dynamic)
{
    const std::pair<uint64_t, uint64_t> pairs[] = {
        {DT_RELASZ, DT_RELA},          {DT_RELACOUNT, DT_RELA},       {DT_RELSZ, DT_REL},
        {DT_RELCOUNT, DT_REL},         {DT_PLTRELSZ, DT_JMPREL},      {DT_PLTREL, DT_JMPREL},
        {DT_INIT_ARRAYSZ, DT_INIT_ARRAY}, {DT_FINI_ARRAYSZ, DT_FINI_ARRAY}, {DT_VERNEEDNUM, DT_VERNEED},
        {DT_VERDEFNUM, DT_VERDEF},     {DT_RELRSZ, DT_RELR},          {DT_RELRENT, DT_RELR}};
    for (const auto& [measure, table] : pairs)
        if (dynamic.has(measure) && !dynamic.has(table))
            return damaged("its dynamic section has entry " + hex(measure) + " without the table " + hex(table) +
                           " it belongs to");
    return {};
}

std::string dynamic_problem(const std::vector<Elf::Phdr>& headers, const LoadedImage& image)
{
    Dynamic dynamic;
    if (std::string problem = read_dynamic(headers, image, dynamic); !problem.empty())
        return problem;
    Tables tables{image, dynamic, {}};
    tables.text_relocations = dynamic.has(DT_TEXTREL) || (dynamic[DT_FLAGS] & DF_TEXTREL) != 0;
    std::vector<Relocation> relocations;
    std::string problem = unpaired_problem(dynamic);
    if (problem.empty())
        problem = strings_problem(tables);
    if (problem.empty())
        problem = symbols_problem(tables);
    if (problem.empty() && dynamic.has(DT_HASH))
        problem = hash_problem(tables);
    if (problem.empty() && dynamic.has(DT_GNU_HASH))
        problem = gnu_hash_problem(tables);
    if (problem.empty())
        problem = versions_problem(tables);
    if (problem.empty())
        problem = relocations_problem(tables, relocations);
    if (problem.empty())
        problem = initializers_problem(tables, relocations);
    return problem;
}

// ---- ELF header -----------------------------------------------------

// An ELF shared library of this program's class and machine; its
// program headers' offset and count in `table` and `count`.
std::string header_problem(const FileBytes& file, const unsigned char* head, size_t head_length, uint64_t& table,
                           unsigned& count)
{
    const bool host_is_64_bit = sizeof(void*) == 8;
    const unsigned host_machine = host_is_64_bit ? 62 : 3;
    if (head_length < 20)
        return truncated("the ELF header", 0, 20, file.size());
    const unsigned elf_class = head[4];
    const bool little = head[5] == 1;
    if ((elf_class != 1 && elf_class != 2) || (head[5] != 1 && head[5] != 2))
        return "it is damaged: its ELF header names no known class or byte order";
    const unsigned machine = little ? head[18] | head[19] << 8 : head[19] | head[18] << 8;
    const bool is_64_bit = elf_class == 2;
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
    const size_t header_size = is_64_bit ? 64 : 52;
    if (head_length < header_size)
        return truncated("the ELF header", 0, header_size, file.size());
    const unsigned type = head[16] | head[17] << 8;
    if (type != 3)
        return type == 2 ? "it is a program, not a shared library" : "it is not a shared library (ELF type " +
                                                                          std::to_string(type) + ")";
    table = is_64_bit ? little_endian(head + 32, 8) : little_endian(head + 28, 4);
    const unsigned entry_size = is_64_bit ? head[54] | head[55] << 8 : head[42] | head[43] << 8;
    count = is_64_bit ? head[56] | head[57] << 8 : head[44] | head[45] << 8;
    if (count == 0 || entry_size != sizeof(Elf::Phdr))
        return "it is damaged: its ELF header gives no program headers of this class";
    if (!file.within(table, uint64_t{count} * entry_size))
        return truncated("the program header table", table, uint64_t{count} * entry_size, file.size());
    return {};
}

}  // namespace

std::string elf_image_problem(const FileBytes& file, const unsigned char* head, size_t head_length)
{
    uint64_t table = 0;
    unsigned count = 0;
    if (std::string problem = header_problem(file, head, head_length, table, count); !problem.empty())
        return problem;
    std::vector<Elf::Phdr> headers(count);
    if (!file.read(table, headers.data(), count * sizeof(Elf::Phdr)))
        return "it cannot be read to its end";
    // Each segment's bytes are in the file: the loader maps them by their
    // size in the file, and a page past the file's end is SIGBUS when
    // touched.
    for (unsigned i = 0; i < count; ++i)
        if (!file.within(headers[i].p_offset, headers[i].p_filesz))
            return truncated("segment " + std::to_string(i + 1) + " of " + std::to_string(count),
                             headers[i].p_offset, headers[i].p_filesz, file.size());
    std::vector<Segment> loads;
    if (std::string problem = segments_problem(headers, loads); !problem.empty())
        return problem;
    const LoadedImage image(file, std::move(loads));
    if (std::string problem = read_segments_problem(headers, image); !problem.empty())
        return problem;
    return dynamic_problem(headers, image);
}

}  // namespace hostkit
