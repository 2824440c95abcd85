/*
 * Shared helpers for reading a module file and wording its problems: FileBytes reads ranges of an
 * open file only within its known size, and the string helpers build the messages that the file
 * and load checks return.
 */
#include "hostkit/module_image.h"

namespace hostkit {

#ifdef _WIN32
const char* const kThisBuild = "this Windows build";
#else
const char* const kThisBuild = sizeof(void*) == 8 ? "this x86-64 build" : "this i386 build";
#endif

bool FileBytes::read(uint64_t offset, void* buffer, size_t length) const
{
    return within(offset, length) && fseek(file_, static_cast<long>(offset), SEEK_SET) == 0 &&
           fread(buffer, 1, length, file_) == length;
}

std::vector<unsigned char> FileBytes::bytes(uint64_t offset, uint64_t length) const
{
    // An out-of-range request, a failed read and a zero length all give an empty vector.
    if (!within(offset, length))
        return {};
    std::vector<unsigned char> bytes(static_cast<size_t>(length));
    // A zero length skips the read, so an empty in-range request needs no seek.
    if (length != 0 && !read(offset, bytes.data(), bytes.size()))
        return {};
    return bytes;
}

uint64_t little_endian(const unsigned char* bytes, int count)
{
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

std::string truncated(const std::string& what, uint64_t offset, uint64_t length, uint64_t size)
{
    // When offset + length wraps, UINT64_MAX is shown as the end.
    const uint64_t end = offset + length >= offset ? offset + length : UINT64_MAX;
    return "it is truncated or damaged: " + what + " ends at byte " + std::to_string(end) + ", the file has " +
           std::to_string(size);
}

std::string hex(uint64_t value)
{
    char text[24];
    // No padding: 255 gives "0xFF".
    snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

std::string damaged(const std::string& what)
{
    // The prefix load_probe_problem's messages start with.
    return "it is damaged: " + what;
}

}  // namespace hostkit
