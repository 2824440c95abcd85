// The static records, byte for byte, at the offsets the host reads them
// from: the 32-bit layout, or on x86-64 the same fields with 8-byte
// addresses, aligned.  The bytes are read through plain addresses, not
// through the declared records, so that a field moved in the declaration
// and in its static_assert alike still shows here.
#include <string.h>

#include <regex>
#include <string>
#include <vector>

#include "module_fixture.h"
#include "tovan_build_date.h"

namespace {

constexpr size_t kAddress = sizeof(void*);
constexpr bool kWide = kAddress == 8;

// Offsets after the first address field move on x86-64.
constexpr size_t kImageModuleList = kWide ? 88 : 84;
constexpr size_t kImageCopyright = kWide ? 96 : 88;
constexpr size_t kImageTail = kWide ? 104 : 92;
constexpr size_t kModuleAfterHandler = kWide ? 32 : 28;

std::vector<uint8_t> bytes_at(const void* base, size_t offset, size_t count)
{
    const auto* p = static_cast<const uint8_t*>(base) + offset;
    return std::vector<uint8_t>(p, p + count);
}

// A text field: the text, then NUL bytes to the field's width.
std::vector<uint8_t> padded(const std::string& text, size_t width)
{
    std::vector<uint8_t> field(width, 0);
    memcpy(field.data(), text.data(), text.size());
    return field;
}

const void* address_at(const void* base, size_t offset)
{
    const void* address;
    memcpy(&address, static_cast<const uint8_t*>(base) + offset, sizeof address);
    return address;
}

using Records = ModuleTest;

TEST_F(Records, ImageInformation)
{
    const void* info = info_;
    EXPECT_EQ(padded("ZEP_Image_Information=", 24), bytes_at(info, 0, 24));
    EXPECT_EQ((std::vector<uint8_t>{0xED, 0xEB, 0xBD, 0xB0, 8, 0, 0, 0}), bytes_at(info, 24, 8));
    EXPECT_EQ(padded(TOVAN_VERSION_TEXT, 6), bytes_at(info, 32, 6));
    EXPECT_EQ(padded("tovanmod-" TOVAN_VERSION_TEXT, 20), bytes_at(info, 38, 20));

    const std::string date(reinterpret_cast<const char*>(info) + 58);
    EXPECT_TRUE(std::regex_match(date, std::regex("(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] [0-9]{4}")))
        << date;
    EXPECT_EQ(padded(TOVAN_BUILD_DATE, 26), bytes_at(info, 58, 26));

    EXPECT_EQ(padded("001", 4), bytes_at(info, kImageTail, 4));
    if (kWide) {
        EXPECT_EQ(std::vector<uint8_t>(4, 0), bytes_at(info, 84, 4)) << "padding before module_list";
        EXPECT_EQ(std::vector<uint8_t>(4, 0), bytes_at(info, 108, 4)) << "tail padding";
    }

    const char* copyright = static_cast<const char*>(address_at(info, kImageCopyright));
    ASSERT_NE(nullptr, copyright);
    EXPECT_STREQ(TOVAN_COPYRIGHT_TEXT, copyright);
}

TEST_F(Records, ModuleListHasOneDescriptorAndSevenNullSlots)
{
    const void* list = address_at(info_, kImageModuleList);
    ASSERT_NE(nullptr, list);
    EXPECT_NE(nullptr, address_at(list, 0));
    for (size_t slot = 1; slot < 8; ++slot)
        EXPECT_EQ(nullptr, address_at(list, slot * kAddress)) << "slot " << slot;
}

TEST_F(Records, ModuleDescriptor)
{
    const void* module = address_at(address_at(info_, kImageModuleList), 0);
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0xFF, 0xFF, 0, 4, 0, 0, 0, 4, 0, 0}), bytes_at(module, 0, 12));
    EXPECT_EQ(padded("tovanmod", 12), bytes_at(module, 12, 12));
    EXPECT_NE(nullptr, address_at(module, 24)) << "handler";
    EXPECT_EQ((std::vector<uint8_t>{1, 0, 0, 0, 0xD3, 0x25, 0, 0, 0xE6, 0x9F, 0x01, 0x02, 0x0F, 0, 0, 0}),
              bytes_at(module, kModuleAfterHandler, 16));
}

TEST_F(Records, FunctionTableHoldsLogbetaThenBeta)
{
    mcn_block* block = handler()(MCN_QUERY_FUNCTIONS);
    ASSERT_NE(nullptr, block);
    const void* table = reinterpret_cast<const void*>(block[1]);
    const char* names[] = {"LOGBETA", "BETA"};
    for (size_t i = 0; i < 2; ++i) {
        const size_t at = 40 * i;
        EXPECT_EQ(padded(names[i], 24), bytes_at(table, at, 24)) << names[i];
        EXPECT_EQ((std::vector<uint8_t>{2, 0, 2, 0, 0x42, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0}), bytes_at(table, at + 24, 16))
            << names[i];
    }
}

}  // namespace
