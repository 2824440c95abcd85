// SHA-256 against the standard's vectors (FIPS 180-4's examples and the
// million 'a'), messages whose padding falls at each edge of a block, and
// the same message given in pieces of every size.
#include <stdio.h>

#include <algorithm>

#include <string>

#include <gtest/gtest.h>

#include "tovanhost/sha256.h"

namespace {

using tovanhost::Sha256;

std::string digest_of(const std::string& message)
{
    Sha256 hash;
    hash.update(message.data(), message.size());
    return tovanhost::to_hex(hash.finish());
}

TEST(Sha256, StandardVectors)
{
    EXPECT_EQ(digest_of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digest_of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(digest_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(digest_of(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// The length takes the last 8 bytes of a block: 55 bytes leave room for
// the 1 bit in the same block, 56 to 63 need another, 64 fill one whole.
TEST(Sha256, PaddingAtEachEdgeOfABlock)
{
    const struct {
        size_t length;
        const char* digest;
    } cases[] = {
        {55, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {56, "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {63, "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {64, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {65, "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        {119, "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {120, "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(digest_of(std::string(c.length, 'a')), c.digest) << c.length << " bytes";
}

TEST(Sha256, PiecesOfAnySizeGiveTheSameDigest)
{
    std::string message;
    for (int i = 0; i < 300; ++i)
        message += static_cast<char>(i * 7 + 3);
    const std::string whole = digest_of(message);
    for (size_t piece = 1; piece <= 130; ++piece) {
        Sha256 hash;
        for (size_t at = 0; at < message.size(); at += piece)
            hash.update(message.data() + at, std::min(piece, message.size() - at));
        EXPECT_EQ(tovanhost::to_hex(hash.finish()), whole) << "pieces of " << piece;
    }
}

TEST(Sha256, OfAFile)
{
    const std::string path = testing::TempDir() + "sha256_test_file";
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fputs("abc", file);
    fclose(file);
    EXPECT_EQ(tovanhost::sha256_of_file(path), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    remove(path.c_str());
    EXPECT_FALSE(tovanhost::sha256_of_file(path).has_value());
}

}  // namespace
