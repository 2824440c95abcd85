#include "tovanhost/text_encoding.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace tovanhost {

namespace {

// Raw bytes read at a time where they are converted: the decoded text
// takes at most three bytes of UTF-8 for each.
constexpr size_t kRawChunk = 16 * 1024;
// What the first read looks at to tell the encoding.
constexpr size_t kSniffBytes = 64 * 1024;

bool same_name(const std::string& a, const char* b)
{
    const size_t n = strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if ((a[i] | 0x20) != (b[i] | 0x20))
            return false;
    return true;
}

bool is_utf8_name(const std::string& name)
{
    return same_name(name, "utf-8") || same_name(name, "utf8");
}

// The length of the longest prefix of `p` that is whole, valid UTF-8;
// `cut` is set when what follows it is a sequence the end of `p` cut
// short, not a bad one.  ASCII, most of any text, goes 32 or 8 bytes a
// step.
size_t valid_utf8_length(const unsigned char* p, size_t n, bool& cut)
{
    cut = false;
    size_t i = 0;
    while (i < n) {
        if (i + 32 <= n) {
            uint64_t words[4];
            memcpy(words, p + i, 32);
            if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ull) == 0) {
                i += 32;
                continue;
            }
        }
        if (i + 8 <= n) {
            uint64_t word;
            memcpy(&word, p + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
        if (c >= 0xC2 && c <= 0xDF)
            length = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                low = 0xA0;  // no overlong form
            else if (c == 0xED)
                high = 0x9F;  // no surrogate
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;  // nothing past U+10FFFF
        } else {
            return i;
        }
        for (size_t k = 1; k < length; ++k) {
            if (i + k == n) {
                cut = true;
                return i;
            }
            const unsigned char next = p[i + k];
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
                return i;
        }
        i += length;
    }
    return i;
}

std::string shown_bytes(const char* p, size_t n)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < std::min<size_t>(n, 4); ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        text += (i != 0 ? " 0x" : "0x");
        text += kHex[c >> 4];
        text += kHex[c & 15];
    }
    return text;
}

// Lines ended in `text`, counted by the line break the text uses first.
unsigned long line_breaks(const char* p, size_t n)
{
    const void* lf = memchr(p, '\n', n);
    const char line_break = lf != nullptr || memchr(p, '\r', n) == nullptr ? '\n' : '\r';
    return static_cast<unsigned long>(std::count(p, p + n, line_break));
}

}  // namespace

bool TextEncoding::utf8() const
{
    return is_utf8_name(name);
}

namespace {

// A single-byte code page (cp1252, cp1251, iso-8859-15...) as the
// platform converts it, byte by byte: the UTF-8 of each byte, asked of
// the platform once for each of the 256, so that an export is converted
// at the speed of a copy rather than a call per few bytes.  Bytes the
// code page lacks have no UTF-8 (length 0).  Nothing when the encoding
// is not one byte a character with ASCII as itself (UTF-16, cp932...).
struct ByteTable {
    char utf8[256][4];
    unsigned char length[256];
    std::vector<std::pair<uint32_t, unsigned char>> bytes_of;  // a character's UTF-8, packed, to its byte; sorted

    static uint32_t packed(const char* p, size_t n)
    {
        uint32_t value = 0;
        for (size_t i = 0; i < n; ++i)
            value = value << 8 | static_cast<unsigned char>(p[i]);
        return value;
    }
};

// The UTF-8 of byte `byte` alone in the encoding, as the platform converts
// it: its length, 0 for a byte the encoding lacks, -1 for a byte that
// starts a longer sequence.
#ifdef _WIN32
int utf8_of_byte(unsigned code_page, unsigned char byte, char* out)
{
    if (code_page == 1200 || code_page == 1201 || code_page == CP_UTF8)
        return -1;
    CPINFO info;
    if (!GetCPInfo(code_page, &info) || info.MaxCharSize != 1)
        return -1;
    const char in = static_cast<char>(byte);
    wchar_t wide[2];
    const int units = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, &in, 1, wide, 2);
    if (units == 0)
        return 0;
    return WideCharToMultiByte(CP_UTF8, 0, wide, units, out, 4, nullptr, nullptr);
}
#else
int utf8_of_byte(iconv_t descriptor, unsigned char byte, char* out)
{
    iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
    char in_byte = static_cast<char>(byte);
    char* in = &in_byte;
    size_t in_left = 1;
    size_t out_left = 4;
    char* at = out;
    if (iconv(descriptor, &in, &in_left, &at, &out_left) == static_cast<size_t>(-1))
        return errno == EILSEQ ? 0 : -1;
    return static_cast<int>(4 - out_left);
}
#endif

template <class Platform>
std::unique_ptr<ByteTable> byte_table(Platform platform)
{
    std::unique_ptr<ByteTable> table(new ByteTable);
    for (int byte = 0; byte < 256; ++byte) {
        char* const out = table->utf8[byte];
        const int length = utf8_of_byte(platform, static_cast<unsigned char>(byte), out);
        if (length < 0 || (byte < 0x80 && (length != 1 || out[0] != byte)))
            return nullptr;
        table->length[byte] = static_cast<unsigned char>(length);
        if (byte >= 0x80 && length != 0)
            table->bytes_of.emplace_back(ByteTable::packed(out, length), static_cast<unsigned char>(byte));
    }
    std::sort(table->bytes_of.begin(), table->bytes_of.end());
    return table;
}

}  // namespace

namespace {

// One direction of the platform's conversion, between an encoding and
// UTF-8: the decoder's and the encoder's are the same state.
struct PlatformConversion {
    std::unique_ptr<ByteTable> table;
#ifdef _WIN32
    unsigned code_page = 0;  // 1200 and 1201: UTF-16LE and UTF-16BE, converted here through the wide form
    std::wstring wide;
#else
    iconv_t descriptor = reinterpret_cast<iconv_t>(-1);
    ~PlatformConversion()
    {
        if (descriptor != reinterpret_cast<iconv_t>(-1))
            iconv_close(descriptor);
    }
#endif
};

}  // namespace

struct TextDecoder::Converter : PlatformConversion {};
struct TextEncoder::Converter : PlatformConversion {};

#ifdef _WIN32
namespace {

// The code page of an encoding's name, as Windows numbers them: cpNNNN or
// windows-NNNN, iso-8859-N, utf-8, utf-16le, utf-16be; 0 for none known.
unsigned code_page_of(const std::string& name)
{
    std::string lower;
    for (const char c : name)
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    auto number_after = [&](const char* prefix) -> unsigned {
        const size_t n = strlen(prefix);
        if (lower.compare(0, n, prefix) != 0 || lower.size() == n || lower.size() > n + 5)
            return 0;
        unsigned value = 0;
        for (size_t i = n; i < lower.size(); ++i) {
            if (lower[i] < '0' || lower[i] > '9')
                return 0;
            value = value * 10 + static_cast<unsigned>(lower[i] - '0');
        }
        return value;
    };
    if (lower == "utf-8" || lower == "utf8")
        return CP_UTF8;
    if (lower == "utf-16le" || lower == "utf-16")
        return 1200;
    if (lower == "utf-16be")
        return 1201;
    if (const unsigned n = number_after("iso-8859-"))
        return n <= 16 ? 28590 + n : 0;
    if (const unsigned n = number_after("windows-"))
        return n;
    if (const unsigned n = number_after("cp"))
        return n;
    return 0;
}

bool code_page_known(unsigned code_page)
{
    CPINFO info;
    return code_page == 1200 || code_page == 1201 || (code_page != 0 && GetCPInfo(code_page, &info));
}

}  // namespace
#endif

std::string encoding_problem(const std::string& name)
{
#ifdef _WIN32
    if (code_page_known(code_page_of(name)))
        return {};
#else
    const iconv_t descriptor = iconv_open("UTF-8", name.c_str());
    if (descriptor != reinterpret_cast<iconv_t>(-1)) {
        iconv_close(descriptor);
        return {};
    }
#endif
    return "no encoding named '" + name + "' is known here (utf-8, cp1252, cp1251, iso-8859-15, utf-16le, say)";
}

TextDecoder::TextDecoder(FILE* input, const std::string& declared)
    : input_(input), declared_(declared), converter_(new Converter)
{
}

TextDecoder::~TextDecoder() = default;

size_t TextDecoder::read_raw(char* to, size_t size)
{
    if (at_end_ || size == 0)
        return 0;
    errno = 0;
    const size_t n = fread(to, 1, size, input_);
    bytes_read_ += n;
    if (n < size) {
        // An I/O error ends the input like its end; read() fails once the
        // bytes before it are decoded.
        if (ferror(input_)) {
            error_ = errno;
            io_failed_ = true;
        }
        at_end_ = true;
    }
    return n;
}

// The encoding, from the first bytes: a byte order mark's, the declared
// one, or UTF-8 where the first bytes are UTF-8 (on Windows the ANSI code
// page where they are not).
void TextDecoder::start()
{
    started_ = true;
    pending_.resize(kSniffBytes);
    pending_.resize(read_raw(&pending_[0], kSniffBytes));
    static const struct {
        const char* bytes;
        size_t length;
        const char* name;
    } kMarks[] = {{"\xEF\xBB\xBF", 3, "UTF-8"}, {"\xFF\xFE", 2, "UTF-16LE"}, {"\xFE\xFF", 2, "UTF-16BE"}};
    for (const auto& mark : kMarks)
        if (pending_.compare(0, mark.length, mark.bytes, mark.length) == 0) {
            encoding_.name = mark.name;
            encoding_.byte_order_mark = true;
            pending_.erase(0, mark.length);
            break;
        }
    if (!encoding_.byte_order_mark && !declared_.empty())
        encoding_.name = declared_;
#ifdef _WIN32
    if (!encoding_.byte_order_mark && declared_.empty()) {
        bool cut;
        const size_t valid = valid_utf8_length(reinterpret_cast<const unsigned char*>(pending_.data()), pending_.size(), cut);
        if (valid != pending_.size() && !cut) {
            encoding_.name = "cp" + std::to_string(GetACP());
            encoding_.ansi_fallback = true;
        }
    }
    converter_->code_page = code_page_of(encoding_.name);
    if (!encoding_.utf8())
        converter_->table = byte_table(converter_->code_page);
#else
    if (!encoding_.utf8()) {
        converter_->descriptor = iconv_open("UTF-8", encoding_.name.c_str());
        converter_->table = byte_table(converter_->descriptor);
    }
#endif
}

size_t TextDecoder::read(char* to, size_t size)
{
    if (!started_)
        start();
    if (failed_)
        return 0;
    if (fail_next_) {
        failed_ = true;
        return 0;
    }
    const size_t n = encoding_.utf8() ? read_utf8(to, size) : read_converted(to, size);
    first_read_ = false;
    if (n == 0 && io_failed_)
        failed_ = true;
    return n;
}

// Text before bad bytes at `good` ends where their line starts; reading
// fails after it.  Bad bytes among the first read fail at once, their
// line counted here, so that nothing of such a file is written.
size_t TextDecoder::stop_at_bad_line(char* to, size_t good, const std::string& problem)
{
    problem_ = problem;
    error_ = EILSEQ;
    if (first_read_) {
        problem_line_ = 1 + line_breaks(to, good);
        failed_ = true;
        return 0;
    }
    size_t keep = good;
    while (keep != 0 && to[keep - 1] != '\n' && to[keep - 1] != '\r')
        --keep;
    if (keep == 0)
        failed_ = true;
    else
        fail_next_ = true;
    return keep;
}

size_t TextDecoder::read_utf8(char* to, size_t size)
{
    size_t n = std::min(pending_.size(), size);
    memcpy(to, pending_.data(), n);
    pending_.erase(0, n);
    n += read_raw(to + n, size - n);
    bool cut;
    const size_t valid = valid_utf8_length(reinterpret_cast<const unsigned char*>(to), n, cut);
    if (valid == n)
        return n;
    if (cut && !at_end_) {
        pending_.assign(to + valid, n - valid);  // the rest of the character comes with the next read
        return valid;
    }
    std::string problem = "its bytes " + shown_bytes(to + valid, n - valid) + " are not UTF-8";
    if (declared_.empty() && !encoding_.byte_order_mark)
        problem += "; name the file's encoding with --encoding (a spreadsheet's ANSI export is cp1252 in Western "
                   "Europe, cp1251 in Russia)";
    return stop_at_bad_line(to, valid, problem);
}

std::string TextDecoder::bad_bytes(size_t at) const
{
    return "its bytes " + shown_bytes(pending_.data() + at, pending_.size() - at) + " are not valid " + encoding_.name;
}

void TextDecoder::read_chunk()
{
    if (pending_.size() < kRawChunk && !at_end_) {
        const size_t had = pending_.size();
        pending_.resize(had + kRawChunk);
        pending_.resize(had + read_raw(&pending_[had], kRawChunk));
    }
}

size_t TextDecoder::read_through_table(char* to, size_t size)
{
    read_chunk();
    const ByteTable& table = *converter_->table;
    const size_t take = std::min(pending_.size(), size / 3);
    const char* const in = pending_.data();
    size_t produced = 0;
    for (size_t i = 0; i < take;) {
        if (i + 8 <= take) {
            uint64_t word;
            memcpy(&word, in + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                memcpy(to + produced, &word, 8);
                produced += 8;
                i += 8;
                continue;
            }
        }
        const unsigned char c = static_cast<unsigned char>(in[i]);
        const size_t length = table.length[c];
        if (length == 0)
            return stop_at_bad_line(to, produced, bad_bytes(i));
        for (size_t k = 0; k < length; ++k)
            to[produced + k] = table.utf8[c][k];
        produced += length;
        ++i;
    }
    pending_.erase(0, take);
    return produced;
}

#ifdef _WIN32
// Through the wide form: UTF-16 is it, a byte apart (a high surrogate
// waiting for its pair); a multi-byte code page is converted by
// MultiByteToWideChar, short of a cut lead byte.
bool TextDecoder::convert_chunk(char* to, size_t size, size_t take, size_t& consumed, size_t& produced)
{
    const unsigned code_page = converter_->code_page;
    const bool more = take < pending_.size() || !at_end_;
    std::wstring& wide = converter_->wide;
    size_t whole = take;
    bool bad = false;
    if (code_page == 1200 || code_page == 1201) {
        whole &= ~size_t{1};
        wide.resize(whole / 2);
        for (size_t i = 0; i < wide.size(); ++i) {
            const unsigned a = static_cast<unsigned char>(pending_[2 * i]);
            const unsigned b = static_cast<unsigned char>(pending_[2 * i + 1]);
            wide[i] = static_cast<wchar_t>(code_page == 1200 ? a | b << 8 : b | a << 8);
        }
        if (!wide.empty() && wide.back() >= 0xD800 && wide.back() <= 0xDBFF && more) {
            wide.pop_back();
            whole -= 2;
        }
    } else {
        if (more && whole != 0 && IsDBCSLeadByteEx(code_page, static_cast<BYTE>(pending_[whole - 1])))
            --whole;
        wide.resize(whole);
        const int count = whole == 0 ? 0
                                     : MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, pending_.data(),
                                                           static_cast<int>(whole), &wide[0], static_cast<int>(whole));
        bad = whole != 0 && count == 0;
        wide.resize(static_cast<size_t>(count));
    }
    produced = 0;
    if (!bad && !wide.empty()) {
        const int count = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()),
                                              to, static_cast<int>(size), nullptr, nullptr);
        bad = count == 0;  // a surrogate without its pair
        produced = static_cast<size_t>(count);
    }
    consumed = bad ? 0 : whole;
    if (bad)
        produced = 0;
    // What is left at the end of the input is a character cut short.
    return bad || (whole == 0 && !more && !pending_.empty());
}
#else
bool TextDecoder::convert_chunk(char* to, size_t size, size_t take, size_t& consumed, size_t& produced)
{
    char* in = &pending_[0];
    size_t in_left = take;
    char* out = to;
    size_t out_left = size;
    const size_t result = iconv(converter_->descriptor, &in, &in_left, &out, &out_left);
    consumed = take - in_left;
    produced = size - out_left;
    if (result != static_cast<size_t>(-1))
        return false;
    if (errno == EILSEQ)
        return true;
    // EINVAL: a sequence cut short by the chunk, bad only at the end.
    return errno == EINVAL && at_end_ && take == pending_.size();
}
#endif

size_t TextDecoder::read_converted(char* to, size_t size)
{
    if (converter_->table)
        return read_through_table(to, size);
    for (;;) {
        read_chunk();
        if (pending_.empty())
            return 0;
        // At most a third of the room: each byte of a code page takes up
        // to three of UTF-8, each pair of UTF-16 up to three.
        const size_t take = std::min(pending_.size(), size / 3);
        size_t consumed = 0, produced = 0;
        if (convert_chunk(to, size, take, consumed, produced))
            return stop_at_bad_line(to, produced, bad_bytes(consumed));
        pending_.erase(0, consumed);
        if (produced != 0 || (pending_.empty() && at_end_))
            return produced;
        if (consumed == 0 && at_end_)
            return 0;
    }
}

TextEncoder::TextEncoder() = default;
TextEncoder::~TextEncoder() = default;
TextEncoder::TextEncoder(TextEncoder&&) noexcept = default;
TextEncoder& TextEncoder::operator=(TextEncoder&&) noexcept = default;

TextEncoder::TextEncoder(const TextEncoding& encoding) : encoding_(encoding)
{
    if (encoding_.utf8())
        return;
    converter_.reset(new Converter);
#ifdef _WIN32
    converter_->code_page = code_page_of(encoding_.name);
    converter_->table = byte_table(converter_->code_page);
#else
    converter_->descriptor = iconv_open(encoding_.name.c_str(), "UTF-8");
    const iconv_t decoding = iconv_open("UTF-8", encoding_.name.c_str());
    if (decoding != reinterpret_cast<iconv_t>(-1)) {
        converter_->table = byte_table(decoding);
        iconv_close(decoding);
    }
#endif
}

// UTF-8 back into a single-byte code page, through its table.
void TextEncoder::encode_through_table(std::string_view text)
{
    const ByteTable& table = *converter_->table;
    const char* const p = text.data();
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        size_t ascii = i;
        while (ascii < n && static_cast<unsigned char>(p[ascii]) < 0x80)
            ++ascii;
        out_.append(p + i, ascii - i);
        if (ascii == n)
            break;
        const unsigned char lead = static_cast<unsigned char>(p[ascii]);
        const size_t length = std::min<size_t>(lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2, n - ascii);
        const auto key = std::make_pair(ByteTable::packed(p + ascii, length), static_cast<unsigned char>(0));
        const auto found = std::lower_bound(table.bytes_of.begin(), table.bytes_of.end(), key);
        const bool known = found != table.bytes_of.end() && found->first == key.first;
        out_ += known ? static_cast<char>(found->second) : '?';
        i = ascii + length;
    }
}

std::string_view TextEncoder::encode(std::string_view text)
{
    if (!converter_)
        return text;
    out_.clear();
    if (converter_->table) {
        encode_through_table(text);
        return out_;
    }
#ifdef _WIN32
    std::wstring& wide = converter_->wide;
    wide.resize(text.size());
    const int count = text.empty() ? 0
                      : MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0],
                                            static_cast<int>(wide.size()));
    wide.resize(count);
    const unsigned code_page = converter_->code_page;
    if (code_page == 1200 || code_page == 1201) {
        out_.resize(2 * wide.size());
        for (size_t i = 0; i < wide.size(); ++i) {
            const unsigned unit = static_cast<unsigned short>(wide[i]);
            out_[2 * i + (code_page == 1200 ? 0 : 1)] = static_cast<char>(unit & 0xFF);
            out_[2 * i + (code_page == 1200 ? 1 : 0)] = static_cast<char>(unit >> 8);
        }
    } else if (!wide.empty()) {
        out_.resize(4 * wide.size());
        const int written = WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()), &out_[0],
                                                static_cast<int>(out_.size()), "?", nullptr);
        out_.resize(written);
    }
#else
    char* in = const_cast<char*>(text.data());
    size_t in_left = text.size();
    while (in_left != 0) {
        const size_t had = out_.size();
        out_.resize(had + 4 * in_left + 16);
        char* out = &out_[had];
        size_t out_left = out_.size() - had;
        const size_t result = iconv(converter_->descriptor, &in, &in_left, &out, &out_left);
        out_.resize(out_.size() - out_left);
        if (result == static_cast<size_t>(-1) && errno != E2BIG && in_left != 0) {
            // A character the encoding lacks: '?' for it, and on.
            out_ += '?';
            do {
                ++in;
                --in_left;
            } while (in_left != 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80);
        }
    }
#endif
    return out_;
}

std::string TextEncoder::byte_order_mark()
{
    if (!encoding_.byte_order_mark)
        return {};
    return std::string(encode("\xEF\xBB\xBF"));
}

}  // namespace tovanhost
