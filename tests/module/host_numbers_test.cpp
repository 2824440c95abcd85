// The module driven by a host written from the documented numbers alone,
// as another program would write it: the context record, the constants
// record and the call record as bytes at their offsets, the error routine
// at service group 30, routine 4, and literal flags, codes and statuses.
// None of the module's own macros or record declarations is used to
// build or to check them, so a number changed in the module's header and
// in the module alike still fails here.
#include <string.h>

#include <utility>
#include <vector>

#include "module_fixture.h"
#include "support/bits.h"

namespace {

constexpr bool kWide = sizeof(void*) == 8;

// The host context record: four fields, everything else the host's.
constexpr size_t kServiceTableAt = 0x00;
constexpr size_t kServiceFlagsAt = kWide ? 0x08 : 0x04;
constexpr size_t kConstantsAt = kWide ? 0x48 : 0x24;
constexpr size_t kAllocatorAt = kWide ? 0x50 : 0x28;
constexpr size_t kInvalidResultAt = 0x170;  // in the constants record

// One call: two argument slots after a 20-byte header, each a flag byte
// at 1 and the address of the argument's double.
constexpr size_t kArgumentAt[2] = {kWide ? 0x18 : 0x14, kWide ? 0x28 : 0x1C};
constexpr size_t kFlagsInArgument = 1;
constexpr size_t kValueInArgument = kWide ? 8 : 4;
constexpr size_t kCallSize = kWide ? 0x38 : 0x24;

constexpr int kErrorGroup = 30;
constexpr int kRaiseErrorRoutine = 4;
constexpr uint32_t kAllocationFlags = 0x2006;
constexpr int32_t kAllocationError = 1016;
constexpr int32_t kRefused = 120836;
constexpr uint8_t kArgumentInvalid = 0x01;
constexpr uint8_t kUntouchedFlags = 0x5A;

struct Request {
    const void* self;
    uint32_t size;
    uint32_t flags;
};

// What the host's routines were asked; the host is one at a time.
struct Seen {
    std::vector<Request> allocations;
    std::vector<std::pair<int32_t, int32_t>> errors;
    int other_services = 0;  // calls of any routine but the error routine
    bool refuse = false;
    alignas(16) unsigned char blocks[8][64];
} seen;

void* MCN_CDECL allocate(void* self, uint32_t size, uint32_t flags)
{
    seen.allocations.push_back({self, size, flags});
    if (seen.refuse || size > sizeof seen.blocks[0])
        return nullptr;
    return seen.blocks[(seen.allocations.size() - 1) % 8];  // read at once, so reused
}

int32_t MCN_CDECL raise_error(int32_t code, int32_t word)
{
    seen.errors.emplace_back(code, word);
    return 0;
}

int32_t MCN_CDECL other_service(int32_t, int32_t)
{
    ++seen.other_services;
    return 0;
}

template <typename T>
void put(unsigned char* record, size_t offset, T value)
{
    memcpy(record + offset, &value, sizeof value);
}

using Routine = void (*)();

class HostByNumbers : public ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        seen = Seen{};
        memset(flags_, kUntouchedFlags, sizeof flags_);
        // Every group leads to a table of routines, so that a wrong number
        // is seen calling the wrong routine rather than crashing.
        for (Routine& routine : other_routines_)
            routine = reinterpret_cast<Routine>(&other_service);
        for (Routine*& group : groups_)
            group = other_routines_;
        groups_[kErrorGroup] = error_routines_;
        for (size_t r = 0; r < 8; ++r)
            error_routines_[r] = r == kRaiseErrorRoutine ? reinterpret_cast<Routine>(&raise_error)
                                                         : reinterpret_cast<Routine>(&other_service);
        put(allocator_, 0, &allocate);
        put(constants_, kInvalidResultAt, 0x7FF0000000000BADull);
        put(context_, kServiceTableAt, static_cast<Routine* const*>(groups_));
        put(context_, kServiceFlagsAt, static_cast<unsigned char*>(flags_));
        put(context_, kConstantsAt, static_cast<unsigned char*>(constants_));
        put(context_, kAllocatorAt, static_cast<unsigned char*>(allocator_));
        ASSERT_EQ(info_, module_->main_entry()(reinterpret_cast<mcn_host*>(context_), 0));
    }

    // Through the callback block, as the host finds the callbacks.
    int32_t call(int function, double a, double b, uint8_t a_flags, uint8_t b_flags, unsigned char* record,
                 uint64_t* result)
    {
        mcn_block* block = handler()(2);
        if (block == nullptr)
            return -1;
        const auto callback = reinterpret_cast<int32_t(MCN_CDECL*)(unsigned char*, uint64_t*)>(block[1 + function]);
        values_[0] = a;
        values_[1] = b;
        memset(record, 0xC3, kCallSize);
        for (int k = 0; k < 2; ++k) {
            record[kArgumentAt[k] + kFlagsInArgument] = k == 0 ? a_flags : b_flags;
            put(record, kArgumentAt[k] + kValueInArgument, &values_[k]);
        }
        *result = 0x1234567812345678;
        return callback(record, result);
    }

    alignas(16) unsigned char context_[0x60] = {};
    alignas(16) unsigned char constants_[kInvalidResultAt + 8] = {};
    alignas(16) unsigned char allocator_[16] = {};
    unsigned char flags_[64];
    Routine other_routines_[8] = {};
    Routine error_routines_[8] = {};
    Routine* groups_[64] = {};
    double values_[2] = {};
};

TEST_F(HostByNumbers, BlocksComeFromItsAllocatorWithFlags0x2006)
{
    ASSERT_NE(nullptr, handler()(1));
    ASSERT_NE(nullptr, handler()(2));
    ASSERT_EQ(2u, seen.allocations.size());
    for (const Request& request : seen.allocations) {
        EXPECT_EQ(kAllocationFlags, request.flags);
        EXPECT_EQ(static_cast<const void*>(allocator_), request.self);
    }
    EXPECT_EQ(2 * sizeof(void*), seen.allocations[0].size);
    EXPECT_EQ(3 * sizeof(void*), seen.allocations[1].size);
    EXPECT_TRUE(seen.errors.empty());
}

TEST_F(HostByNumbers, ARefusedAllocationIsReportedThroughGroup30Routine4)
{
    seen.refuse = true;
    for (int32_t kind : {1, 2}) {
        seen.errors.clear();
        EXPECT_EQ(nullptr, handler()(kind)) << kind;
        EXPECT_EQ(0, seen.other_services) << "a routine but group 30, routine 4 called";
        ASSERT_EQ(1u, seen.errors.size()) << kind;
        EXPECT_EQ(kAllocationError, seen.errors[0].first);
        EXPECT_EQ(0, seen.errors[0].second);
    }
    for (int group = 0; group < 64; ++group)
        EXPECT_EQ(group == kErrorGroup ? 1 : kUntouchedFlags, flags_[group]) << "flag byte " << group;
}

// A refusal: status 120836, the double at 0x170 of the constants record
// as the result, bit 0 of the refused argument's flag byte set and every
// other byte of the call record as the host wrote it.
TEST_F(HostByNumbers, CallsReadAndMarkTheCallRecordAtItsOffsets)
{
    struct Case {
        double a, b;
        int refused;  // 0 for a, 1 for b, -1 for none
    };
    const Case cases[] = {{2, 3, -1}, {-1, 3, 0}, {2, 0, 1}, {from_bits(0xFFFFD10000000000), 3, 0},
                          {2, from_bits(0xFFFFD10000000000), 1}};
    for (int function : {0, 1})
        for (const Case& c : cases) {
            unsigned char record[kCallSize];
            uint64_t result;
            const int32_t status = call(function, c.a, c.b, 0xA4, 0x80, record, &result);
            unsigned char expected[kCallSize];
            memset(expected, 0xC3, kCallSize);
            for (int k = 0; k < 2; ++k) {
                expected[kArgumentAt[k] + kFlagsInArgument] =
                    static_cast<uint8_t>((k == 0 ? 0xA4 : 0x80) | (k == c.refused ? kArgumentInvalid : 0));
                put(expected, kArgumentAt[k] + kValueInArgument, &values_[k]);
            }
            SCOPED_TRACE(testing::Message() << "function " << function << " (" << c.a << ", " << c.b << ")");
            EXPECT_EQ(0, memcmp(expected, record, kCallSize));
            if (c.refused < 0) {
                EXPECT_EQ(0, status);
                if (function == 0)
                    EXPECT_EQ(hex_bits(-2.4849066497880004), hex_bits(from_bits(result)));
                else
                    EXPECT_NEAR(1.0 / 12, from_bits(result), 1e-17);
            } else {
                EXPECT_EQ(kRefused, status);
                EXPECT_EQ(0x7FF0000000000BADull, result);
            }
        }
}

}  // namespace
