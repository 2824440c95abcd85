// SHA-256 (FIPS 180-4), for checking a module file against the release's
// SHA256SUMS without depending on a cryptographic library.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <optional>
#include <string>

namespace tovanhost {

class Sha256 {
public:
    Sha256();
    void update(const void* data, size_t size);
    // The digest of everything given; the object is spent after it.
    std::array<uint8_t, 32> finish();

private:
    void compress(const uint8_t* block);

    uint32_t state_[8];
    uint8_t block_[64];
    size_t block_used_ = 0;
    uint64_t total_bytes_ = 0;
};

// Lowercase hexadecimal, as sha256sum writes it.
std::string to_hex(const std::array<uint8_t, 32>& digest);

// The digest of a file's bytes in hexadecimal; nothing when it cannot be
// read or is not a regular file of at most 256 MiB.
std::optional<std::string> sha256_of_file(const std::string& path);

}  // namespace tovanhost
