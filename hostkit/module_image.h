// What the module-file check reads a file with: its bytes at an offset,
// read only within the file, and the words of its headers.  Shared by
// the ELF and the PE check (elf_image_check.h, pe_image_check.h).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace hostkit {

class FileBytes {
public:
    FileBytes(FILE* file, uint64_t size) : file_(file), size_(size) {}
    uint64_t size() const { return size_; }
    bool within(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }
    bool read(uint64_t offset, void* buffer, size_t length) const;
    // `length` bytes at `offset`; empty when they are not all there.
    std::vector<unsigned char> bytes(uint64_t offset, uint64_t length) const;

private:
    FILE* file_;
    uint64_t size_;
};

// The `count`-byte little-endian number at `bytes`.
uint64_t little_endian(const unsigned char* bytes, int count);

// "it is truncated or damaged: WHAT ends at byte N, the file has M"
std::string truncated(const std::string& what, uint64_t offset, uint64_t length, uint64_t size);

// "this x86-64 build", "this i386 build" or "this Windows build", as the
// messages name this program.
extern const char* const kThisBuild;

// "0x1F0": an address or field in messages.
std::string hex(uint64_t value);

// "it is damaged: WHAT"
std::string damaged(const std::string& what);

}  // namespace hostkit
