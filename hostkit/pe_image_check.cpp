/*
 * Checks a 32-bit x86 PE file the way the loader maps and walks it, returning the first problem as
 * text, or empty. pe_image_problem checks the COFF and optional headers straight from the file,
 * then builds a MappedImage from the header area and each section table entry, and runs every
 * data-directory check against it in turn. MappedImage answers every RVA question: which area
 * holds a range, what its flags allow, and what its bytes are, read from the file up to the area's
 * file size and zeros beyond. Each check returns at its first fault, so the order of the steps
 * decides which message a file with several faults gets.
 */
#include "hostkit/pe_image_check.h"

#include <string.h>

#include <optional>
#include <vector>

namespace hostkit {

namespace {

// Any machine not listed is shown through hex.
std::string pe_machine_name(unsigned machine)
{
    switch (machine) {
    case 0x14C: return "32-bit x86";
    case 0x8664: return "x86-64";
    case 0xAA64: return "ARM64";
    case 0x1C0:
    case 0x1C4: return "32-bit ARM";
    case 0x200: return "Itanium";
    default: return "machine " + hex(machine);
    }
}

constexpr uint32_t kExecutable = 0x20000000;  // IMAGE_SCN_MEM_EXECUTE
constexpr uint32_t kWritable = 0x80000000;    // IMAGE_SCN_MEM_WRITE
constexpr size_t kLongestName = 65536;        // more than any library or function name

// The headers or a section as the loader maps it: its bytes at an RVA,
// from the file up to SizeOfRawData, zeros beyond.
struct Area {
    // address and memory_size are in RVA space; offset and file_size say where the area's leading
    // bytes lie in the file, and areas_of never makes file_size larger than memory_size.
    uint64_t address, memory_size, offset, file_size;
    // Section characteristics; 0 for the header area, so nothing in the headers counts as
    // executable or writable.
    uint32_t flags;
};

class MappedImage {
public:
    MappedImage(const FileBytes& file, std::vector<Area> areas, uint64_t base)
        : file_(file), areas_(std::move(areas)), base_(base)
    {
    }

    // Returns the first area holding all of [address, address + length), subtracting before
    // comparing so nothing overflows. For an area at 0x1000 of 0x200 bytes, 0x11F0 with length
    // 0x10 is held and length 0x11 is not. A zero-length range at an area's very end counts as
    // held.
    const Area* holding(uint64_t address, uint64_t length) const
    {
        for (const Area& area : areas_)
            if (address >= area.address && address - area.address <= area.memory_size &&
                length <= area.memory_size - (address - area.address))
                return &area;
        return nullptr;
    }
    bool executable(uint64_t address) const
    {
        const Area* area = holding(address, 1);
        return area != nullptr && (area->flags & kExecutable) != 0;
    }
    // The whole range must lie in one writable area.
    bool writable(uint64_t address, uint64_t length) const
    {
        const Area* area = holding(address, length);
        return area != nullptr && (area->flags & kWritable) != 0;
    }
    // An address the image holds (a VA, relative to its preferred base)
    // as an RVA; wrapped around to a wild one when it lies below the base.
    uint64_t rva_of(uint64_t address) const { return (address - base_) & 0xFFFFFFFF; }

    std::optional<std::vector<unsigned char>> bytes(uint64_t address, uint64_t length) const
    {
        const Area* area = holding(address, length);
        if (area == nullptr)
            return std::nullopt;
        // Zero-filled first, so the part past file_size stays zeros, as the loader provides.
        std::vector<unsigned char> bytes(static_cast<size_t>(length), 0);
        const uint64_t start = address - area->address;
        if (start < area->file_size) {
            // With file_size 0x100, start 0xF0 and length 0x20, 0x10 bytes come from the file and
            // 0x10 stay zero.
            const uint64_t from_file = length < area->file_size - start ? length : area->file_size - start;
            // A failed read fails the whole request; partial bytes are never returned.
            if (!file_.read(area->offset + start, bytes.data(), static_cast<size_t>(from_file)))
                return std::nullopt;
        }
        return bytes;
    }
    std::optional<uint64_t> word(uint64_t address, int size = 4) const
    {
        const auto bytes = this->bytes(address, static_cast<uint64_t>(size));
        return bytes ? std::optional<uint64_t>(little_endian(bytes->data(), size)) : std::nullopt;
    }
    // A zero-terminated name at `address`, ending within its area, of
    // printable ASCII letters alone when `printable`.
    bool name_at(uint64_t address, bool printable = false) const
    {
        const Area* area = holding(address, 1);
        if (area == nullptr)
            return false;
        // The search stops at the end of the area or after kLongestName bytes, whichever comes
        // first, so a name with no zero byte there fails.
        const uint64_t left = area->memory_size - (address - area->address);
        const auto bytes = this->bytes(address, left < kLongestName ? left : kLongestName);
        const void* end = bytes ? memchr(bytes->data(), 0, bytes->size()) : nullptr;
        if (end == nullptr)
            return false;
        // Only bytes 0x21 to 0x7E pass, so a space fails; an empty name passes because the loop
        // never runs.
        for (const unsigned char* c = bytes->data(); printable && c != end; ++c)
            if (*c <= ' ' || *c > '~')
                return false;
        return true;
    }

private:
    const FileBytes& file_;
    std::vector<Area> areas_;
    uint64_t base_;
};

std::string outside(const std::string& what)
{
    return damaged(what + " lies outside its sections");
}

// ---- Headers ----------------------------------------------------------

struct Headers {
    uint64_t optional = 0;  // file offset of the optional header
    // From the COFF header: the optional header's declared size and the number of 40-byte section
    // table entries.
    unsigned optional_size = 0, sections = 0;
    uint64_t table = 0;  // file offset of the section table
};

// A PE image for 32-bit x86 whose headers and sections lie within the
// file.
std::string header_problem(const FileBytes& file, const unsigned char* head, size_t head_length, Headers& headers)
{
    // The PE header's offset is the word at 0x3C, so the head must reach 0x40.
    if (head_length < 0x40)
        return truncated("the DOS header", 0, 0x40, file.size());
    const uint64_t pe = little_endian(head + 0x3C, 4);
    // The 4-byte signature and the 20-byte COFF file header after it.
    unsigned char header[24];
    if (!file.read(pe, header, sizeof header))
        return truncated("the PE header", pe, sizeof header, file.size());
    if (memcmp(header, "PE\0\0", 4) != 0)
        return "it is a DOS program, not a DLL";
    const unsigned machine = header[4] | header[5] << 8;
    if (machine == 0x8664)
        return "it is a 64-bit DLL; this tovanhost.exe is 32-bit, as the module must be";
    if (machine != 0x14C)
        return "it is a DLL for " + pe_machine_name(machine) + "; this tovanhost.exe loads 32-bit x86 DLLs";
    headers.sections = header[6] | header[7] << 8;
    headers.optional_size = header[20] | header[21] << 8;
    headers.optional = pe + sizeof header;
    // The section table starts right after the optional header's declared size, whatever that size
    // is.
    headers.table = headers.optional + headers.optional_size;
    if (!file.within(headers.optional, headers.optional_size))
        return truncated("the optional header", headers.optional, headers.optional_size, file.size());
    if (!file.within(headers.table, uint64_t{headers.sections} * 40))
        return truncated("the section table", headers.table, uint64_t{headers.sections} * 40, file.size());
    for (unsigned i = 0; i < headers.sections; ++i) {
        unsigned char entry[40];
        if (!file.read(headers.table + uint64_t{i} * 40, entry, sizeof entry))
            return "it cannot be read to its end";
        // SizeOfRawData sits at 16 and PointerToRawData at 20; a section with no raw data has
        // nothing in the file to check.
        const uint64_t length = little_endian(entry + 16, 4);
        const uint64_t offset = little_endian(entry + 20, 4);
        if (length != 0 && !file.within(offset, length)) {
            // The 8-byte name need not end in a zero, so the ninth byte ends the string.
            char name[9] = {};
            memcpy(name, entry, 8);
            return truncated(std::string("section ") + name, offset, length, file.size());
        }
    }
    return {};
}

// The optional header's fields the loader follows.
struct Optional {
    uint64_t entry_point, image_base, headers_size;
    unsigned directories;
    unsigned char directory[16][8];
};

std::string optional_problem(const FileBytes& file, const Headers& headers, Optional& optional)
{
    // 96 bytes of fixed fields plus 16 directory entries of 8 bytes each; bytes past a shorter
    // header stay zero.
    unsigned char bytes[96 + 16 * 8] = {};
    const size_t length = headers.optional_size < sizeof bytes ? headers.optional_size : sizeof bytes;
    if (headers.optional_size < 96 || !file.read(headers.optional, bytes, length))
        return damaged("its optional header is too short for a 32-bit image");
    // 0x10B is the PE32 magic.
    if (little_endian(bytes, 2) != 0x10B)
        return damaged("its optional header is not that of a 32-bit image");
    // PE32 offsets: AddressOfEntryPoint 16, ImageBase 28, SizeOfHeaders 60, NumberOfRvaAndSizes
    // 92.
    optional.entry_point = little_endian(bytes + 16, 4);
    optional.image_base = little_endian(bytes + 28, 4);
    // 0x10000000 passes; 0x10001000 fails.
    if (optional.image_base % 0x10000 != 0)
        return damaged("its preferred address " + hex(optional.image_base) + " is not a multiple of 64 KiB");
    optional.headers_size = little_endian(bytes + 60, 4);
    optional.directories = static_cast<unsigned>(little_endian(bytes + 92, 4));
    // Clamped to the 16 entries Optional holds, and the length check below uses the clamped count.
    if (optional.directories > 16)
        optional.directories = 16;
    // For example, 16 directories need 96 + 128 = 224 bytes.
    if (96 + 8 * optional.directories > headers.optional_size)
        return damaged("its optional header is too short for its " + std::to_string(optional.directories) +
                       " data directories");
    memcpy(optional.directory, bytes + 96, 8 * optional.directories);
    return {};
}

std::vector<Area> areas_of(const FileBytes& file, const Headers& headers, const Optional& optional)
{
    // SizeOfHeaders 0x400 in a 0x300-byte file gives 0x300 bytes from the file and 0x100 zeros.
    const uint64_t headers_in_file = optional.headers_size < file.size() ? optional.headers_size : file.size();
    std::vector<Area> areas = {{0, optional.headers_size, 0, headers_in_file, 0}};
    for (unsigned i = 0; i < headers.sections; ++i) {
        unsigned char entry[40];
        // Skipped when unreadable; header_problem has already found the whole table inside the
        // file.
        if (!file.read(headers.table + uint64_t{i} * 40, entry, sizeof entry))
            continue;
        const uint64_t virtual_size = little_endian(entry + 8, 4), raw_size = little_endian(entry + 16, 4);
        // A VirtualSize of 0 falls back to SizeOfRawData, and raw bytes beyond the memory size are
        // not mapped. Other fields: VirtualAddress at 12, PointerToRawData at 20, characteristics
        // at 36.
        const uint64_t memory_size = virtual_size != 0 ? virtual_size : raw_size;
        areas.push_back({little_endian(entry + 12, 4), memory_size, little_endian(entry + 20, 4),
                         raw_size < memory_size ? raw_size : memory_size,
                         static_cast<uint32_t>(little_endian(entry + 36, 4))});
    }
    return areas;
}

// ---- Data directories -------------------------------------------------

const char* const kDirectoryNames[16] = {
    "its export table",      "its import table",       "its resource table",  "its exception table",
    "its certificate table", "its base relocations",   "its debug directory", "its architecture data",
    "its global pointer",    "its TLS directory",      "its load configuration", "its bound imports",
    "its import address table", "its delay imports",   "its CLR header",      "its reserved directory"};

struct Directory {
    uint64_t address, size;
};

// An entry past the declared count reads as absent, so its bytes are never used.
Directory directory(const Optional& optional, int index)
{
    if (index >= static_cast<int>(optional.directories))
        return {0, 0};
    return {little_endian(optional.directory[index], 4), little_endian(optional.directory[index] + 4, 4)};
}

std::string directory_name(int index)
{
    // Index 5 gives "its base relocations (data directory 5)".
    return std::string(kDirectoryNames[index]) + " (data directory " + std::to_string(index) + ")";
}

// Every directory within the headers or a section; the certificate
// table, which is given as a file offset and which the loader does not
// read, aside.
std::string directories_problem(const MappedImage& image, const Optional& optional)
{
    for (int index = 0; index < 16; ++index) {
        const Directory found = directory(optional, index);
        // Index 4 is the certificate table; an all-zero entry is an absent directory.
        if (index == 4 || (found.address == 0 && found.size == 0))
            continue;
        if (image.holding(found.address, found.size) == nullptr)
            return outside(directory_name(index) + " at RVA " + hex(found.address) + ", " +
                           std::to_string(found.size) + " bytes,");
    }
    return {};
}

// The export directory, its name, and its tables of addresses, names and
// ordinals, as GetProcAddress reads them: each name within a section,
// each ordinal within the address table, each address within the image.
std::string exports_problem(const MappedImage& image, const Optional& optional)
{
    const Directory found = directory(optional, 0);
    if (found.address == 0)
        return {};
    // 40 bytes: name RVA at 12, function and name counts at 20 and 24, and the address, name and
    // ordinal table RVAs at 28, 32 and 36.
    const auto table = image.bytes(found.address, 40);
    if (!table)
        return outside(directory_name(0));
    const unsigned char* fields = table->data();
    const uint64_t functions = little_endian(fields + 20, 4), names = little_endian(fields + 24, 4);
    const uint64_t addresses_at = little_endian(fields + 28, 4), names_at = little_endian(fields + 32, 4),
                   ordinals_at = little_endian(fields + 36, 4);
    if (!image.name_at(little_endian(fields + 12, 4)))
        return damaged("its export table's own name lies outside its sections");
    // Each address and name pointer takes 4 bytes and each ordinal 2, and each table must fit in
    // one area.
    const auto addresses = image.bytes(addresses_at, 4 * functions);
    const auto name_addresses = image.bytes(names_at, 4 * names);
    const auto ordinals = image.bytes(ordinals_at, 2 * names);
    if (!addresses || !name_addresses || !ordinals)
        return outside("its export table's addresses, names or ordinals");
    for (uint64_t i = 0; i < names; ++i) {
        if (!image.name_at(little_endian(name_addresses->data() + 4 * i, 4)))
            return damaged("the name of its export " + std::to_string(i + 1) + " lies outside its sections");
        // Ordinals index the address table from 0, so with 3 functions, ordinal 3 is beyond it.
        if (little_endian(ordinals->data() + 2 * i, 2) >= functions)
            return damaged("its export " + std::to_string(i + 1) + " has an ordinal beyond its address table");
    }
    for (uint64_t i = 0; i < functions; ++i) {
        const uint64_t address = little_endian(addresses->data() + 4 * i, 4);
        // A zero entry is an unused slot.
        if (address != 0 && image.holding(address, 1) == nullptr)
            return outside("its export " + std::to_string(i + 1) + " at RVA " + hex(address));
    }
    return {};
}

// One thunk list (zero-terminated, 4 bytes an entry): its length, or
// nothing when it runs outside the image.
std::optional<uint64_t> thunk_count(const MappedImage& image, uint64_t address)
{
    // Each word is read through word(), so a list that runs off its area ends with nothing, not an
    // endless loop.
    for (uint64_t count = 0;; ++count) {
        const auto thunk = image.word(address + 4 * count);
        if (!thunk)
            return std::nullopt;
        if (*thunk == 0)
            return count;
    }
}

// The import descriptors, up to the one without a name: each library's
// name within a section; its lookup thunks, each an ordinal or a name
// (after its 2-byte hint) within a section; and its address table, which
// the loader writes, as long as those.
std::string imports_problem(const MappedImage& image, const Optional& optional)
{
    const Directory found = directory(optional, 1);
    if (found.address == 0)
        return {};
    // 20-byte descriptors are walked until one has a zero name RVA. Lookup RVA is at 0, name at
    // 12, and address table at 16.
    for (uint64_t descriptor = found.address;; descriptor += 20) {
        const auto fields = image.bytes(descriptor, 20);
        if (!fields)
            return damaged("its import table has no end within its sections");
        const uint64_t lookup = little_endian(fields->data(), 4), name = little_endian(fields->data() + 12, 4),
                       addresses = little_endian(fields->data() + 16, 4);
        if (name == 0)
            return {};
        // Numbered from 1 in descriptor order.
        const std::string library = "library " + std::to_string((descriptor - found.address) / 20 + 1);
        // A name of no library or function is damage that Windows refuses,
        // but that Wine takes and turns into a stub that ends the program
        // when called.
        if (!image.name_at(name, true))
            return damaged("the name of the " + library + " it imports from is not within its sections or no name");
        // Without a lookup table, the address table supplies the thunks.
        const uint64_t thunks = lookup != 0 ? lookup : addresses;
        const auto count = thunk_count(image, thunks);
        if (!count)
            return damaged("its imports from " + library + " have no end within its sections");
        // The loader writes one 4-byte slot per thunk, so the address table needs count slots.
        if (!image.bytes(addresses, 4 * *count))
            return outside("the import address table of " + library);
        for (uint64_t i = 0; i < *count; ++i) {
            // thunk_count has already read each of these words, so the optional holds a value.
            const uint64_t thunk = *image.word(thunks + 4 * i);
            // With the top bit set, the import is by ordinal; otherwise the thunk is the RVA of a
            // 2-byte hint followed by the name.
            if ((thunk & 0x80000000) == 0 && !image.name_at(thunk + 2, true))
                return damaged("the name of import " + std::to_string(i + 1) + " from " + library +
                               " is not within its sections or no name");
        }
    }
}

// The base relocation blocks, each whole within the directory, and each
// place they patch within the image; of the kinds an x86 image has.
std::string base_relocations_problem(const MappedImage& image, const Optional& optional)
{
    const Directory found = directory(optional, 5);
    if (found.address == 0)
        return {};
    const auto blocks = image.bytes(found.address, found.size);
    if (!blocks)
        return outside(directory_name(5));
    // Each block is an 8-byte header (page RVA, block size) and then 2-byte entries; the walk
    // needs a full header left.
    for (uint64_t at = 0; at + 8 <= blocks->size();) {
        const uint64_t page = little_endian(blocks->data() + at, 4), size = little_endian(blocks->data() + at + 4, 4);
        if (size == 0)
            break;  // where the loader stops
        // With 0x20 bytes left, a size of 0x24 fails, as does any size below 8.
        if (size < 8 || size > blocks->size() - at)
            return damaged("its base relocation block at RVA " + hex(found.address + at) + " is " +
                           std::to_string(size) + " bytes, beyond its directory");
        for (uint64_t entry = at + 8; entry + 2 <= at + size; entry += 2) {
            const unsigned value = static_cast<unsigned>(little_endian(blocks->data() + entry, 2));
            // The top 4 bits give the kind and the low 12 the offset in the page.
            const unsigned kind = value >> 12;
            if (kind == 0)
                continue;  // padding
            if (kind > 3)
                return damaged("its base relocations hold one of kind " + std::to_string(kind) +
                               ", which no x86 image has");
            // Kind 3 patches 4 bytes; kinds 1 and 2 patch 2. Page 0x3000 with value 0x3123 means
            // kind 3 at RVA 0x3123.
            if (image.holding(page + (value & 0xFFF), kind == 3 ? 4 : 2) == nullptr)
                return damaged("a base relocation patches RVA " + hex(page + (value & 0xFFF)) +
                               ", outside its sections");
        }
        at += size;
    }
    return {};
}

// The TLS directory: its template data and index within the image (the
// loader copies the one and writes the other) and each callback, which
// it calls, within the code.
std::string tls_problem(const MappedImage& image, const Optional& optional)
{
    const Directory found = directory(optional, 9);
    if (found.address == 0)
        return {};
    // 24 bytes: template start and end, index, callbacks and zero-fill size. These fields hold
    // VAs, hence rva_of.
    const auto fields = image.bytes(found.address, 24);
    if (!fields)
        return outside(directory_name(9));
    const uint64_t start = little_endian(fields->data(), 4), end = little_endian(fields->data() + 4, 4);
    const uint64_t index = little_endian(fields->data() + 8, 4), callbacks = little_endian(fields->data() + 12, 4);
    const uint64_t zero_fill = little_endian(fields->data() + 16, 4);
    // With base 0x10000000, start 0x10003000 and end 0x10003040 need 0x40 bytes at RVA 0x3000.
    if (start != 0 && (end < start || image.holding(image.rva_of(start), end - start) == nullptr))
        return outside("its thread-local data template");
    if (end - start + zero_fill > (1u << 30))
        return damaged("its thread-local data is larger than any thread can hold");
    if (index != 0 && !image.writable(image.rva_of(index), 4))
        return damaged("its TLS index lies outside its writable sections");
    // The callback array is zero-terminated, and it holds VAs that must each land in an executable
    // area.
    for (uint64_t address = callbacks; callbacks != 0; address += 4) {
        const auto callback = image.word(image.rva_of(address));
        if (!callback)
            return damaged("its TLS callbacks have no end within its sections");
        if (*callback == 0)
            break;
        if (!image.executable(image.rva_of(*callback)))
            return damaged("a TLS callback at " + hex(*callback) + " lies outside its code");
    }
    return {};
}

// The load configuration, as long as its own size field says, and the
// places the loader writes (the security cookie) or reads (the safe
// exception handlers) within the image.
std::string load_config_problem(const MappedImage& image, const Optional& optional)
{
    const Directory found = directory(optional, 10);
    if (found.address == 0)
        return {};
    // The first word is the structure's own size.
    const auto size = image.word(found.address);
    if (!size)
        return outside(directory_name(10));
    // A size of 0x40 covers the cookie at 0x3C but not the handler table and count at 0x40 and
    // 0x44, so only the cookie is checked.
    const uint64_t length = *size < 0x48 ? *size : 0x48;
    const auto fields = image.bytes(found.address, length);
    if (!fields)
        return outside(directory_name(10) + ", as long as its size field says,");
    if (length >= 0x40) {
        const uint64_t cookie = little_endian(fields->data() + 0x3C, 4);
        if (cookie != 0 && !image.writable(image.rva_of(cookie), 4))
            return damaged("its security cookie lies outside its writable sections");
    }
    if (length >= 0x48) {
        const uint64_t handlers = little_endian(fields->data() + 0x40, 4);
        const uint64_t count = little_endian(fields->data() + 0x44, 4);
        // 4 bytes per handler entry: 5 handlers need 20 bytes in one area.
        if (handlers != 0 && image.holding(image.rva_of(handlers), 4 * count) == nullptr)
            return outside("its table of safe exception handlers");
    }
    return {};
}

}  // namespace

std::string pe_image_problem(const FileBytes& file, const unsigned char* head, size_t head_length)
{
    Headers headers;
    if (std::string problem = header_problem(file, head, head_length, headers); !problem.empty())
        return problem;
    // Value-initialized, so directory entries past the declared count are zero.
    Optional optional{};
    if (std::string problem = optional_problem(file, headers, optional); !problem.empty())
        return problem;
    // image keeps a reference to file, so it must not outlive it.
    const MappedImage image(file, areas_of(file, headers, optional), optional.image_base);
    // The loader calls the entry point (DllMain) as it loads the file.
    if (optional.entry_point != 0 && !image.executable(optional.entry_point))
        return damaged("its entry point at RVA " + hex(optional.entry_point) + " lies outside its code");
    // The steps run in this order and the first nonempty answer wins; each later step still checks
    // the fields it reads itself.
    for (const auto step : {directories_problem, exports_problem, imports_problem, base_relocations_problem,
                            tls_problem, load_config_problem})
        if (std::string problem = step(image, optional); !problem.empty())
            return problem;
    return {};
}

}  // namespace hostkit
