// The floating-point settings tovanhost plays: the table of results the
// tovanhost tests expect under each setting is the module's own, called
// directly with the setting made by the tests' own means; and the host
// kit's ScopedFpSetting makes the same control word and MXCSR as those
// means do, and puts back what was there.
#include <fenv.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tovanhost/call_text.h"
#include "tovanhost/host_kit.h"
#include "tovanhost/number_text.h"
#include "support/bits.h"
#include "support/fp_env.h"

namespace tovanhost {
namespace {

// One table line: x87 precision in bits, a rounding name, the call as typed, the expected result's
// bit pattern in hex, and that result as printed.
struct Row {
    int precision;
    std::string rounding;
    std::string call;
    uint64_t bits;
    std::string text;
};

// If the file cannot be opened, no rows are read; the size check in the test then fails. A missing
// or non-numeric precision or bits column makes stoi or stoull throw.
std::vector<Row> table_rows()
{
    std::ifstream file(TOVANHOST_TEST_DATA "/fp_settings.tsv");
    std::vector<Row> rows;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        Row row;
        std::string precision, bits;
        std::getline(fields, precision, '\t');
        std::getline(fields, row.rounding, '\t');
        std::getline(fields, row.call, '\t');
        std::getline(fields, bits, '\t');
        std::getline(fields, row.text, '\t');
        row.precision = std::stoi(precision);
        row.bits = std::stoull(bits, nullptr, 16);
        rows.push_back(row);
    }
    return rows;
}

// Any name other than down, up or zero, "nearest" included, gives round-to-nearest.
int fe_rounding(const std::string& name)
{
    return name == "down" ? FE_DOWNWARD : name == "up" ? FE_UPWARD : name == "zero" ? FE_TOWARDZERO : FE_TONEAREST;
}

TEST(FpSettingTable, IsTheModulesOwnResultUnderEachSetting)
{
    HostContext context;
    const LoadedModule module(TOVANMOD_PATH, context);
    const auto rows = table_rows();
    ASSERT_GE(rows.size(), 30u);
    for (const Row& row : rows) {
        const CallText call = parse_call_text(row.call);
        const std::vector<double> args = {*parse_number(call.args[0]), *parse_number(call.args[1])};
        CallAnswer outcome;
        {
            // The inner braces confine this setting to the module call alone, so the checks below
            // run under the thread's usual setting.
            fp_env::Scoped setting(fe_rounding(row.rounding), hostkit::x87_precision_control(row.precision));
            outcome = module.call(*module.find(call.name), args);
        }
        EXPECT_EQ(outcome.status, 0) << row.call;
        EXPECT_EQ(bits(outcome.result), row.bits) << row.call << " at " << row.precision << " bits, " << row.rounding;
        // The text column must be exactly what format_number prints for the same bits, so the two
        // columns cannot drift apart.
        EXPECT_EQ(format_number(from_bits(row.bits)), row.text) << row.call;
    }
}

TEST(ScopedFpSetting, MakesTheSettingOfTheTestsOwnMeansAndPutsBackTheThreadsOwn)
{
    // The thread's own setting is recorded here, to check after each scope that it came back.
    const uint16_t control_word = fp_env::x87_control_word();
    const uint32_t sse = fp_env::mxcsr();
    const struct {
        int precision;
        const char* rounding;
    } settings[] = {{64, "nearest"}, {53, "down"}, {24, "up"}, {53, "zero"}};
    for (const auto& setting : settings) {
        uint16_t expected_control_word;
        uint32_t expected_mxcsr;
        {
            fp_env::Scoped scope(fe_rounding(setting.rounding), hostkit::x87_precision_control(setting.precision));
            expected_control_word = fp_env::x87_control_word();
            // The low six MXCSR bits are sticky exception flags that arithmetic can set, not part
            // of the setting, so they are masked off on every comparison.
            expected_mxcsr = fp_env::mxcsr() & ~0x3Fu;
        }
        {
            // The host kit's scope, given the same precision and rounding, must yield the words
            // the tests' means made just above.
            const ScopedFpSetting scope({setting.precision, parse_rounding(setting.rounding)});
            EXPECT_EQ(x87_control_word(), expected_control_word) << setting.precision << ' ' << setting.rounding;
            EXPECT_EQ(mxcsr() & ~0x3Fu, expected_mxcsr) << setting.precision << ' ' << setting.rounding;
        }
        EXPECT_EQ(fp_env::x87_control_word(), control_word);
        EXPECT_EQ(fp_env::mxcsr() & ~0x3Fu, sse & ~0x3Fu);
    }
    // 0x037F and 0x027F differ only in precision-control bits 8 and 9 (11 for 64-bit, 10 for
    // 53-bit). In 0x5F80, bits 13 and 14 read 10, round up, and mask bits 7 to 12 are all set.
    EXPECT_EQ(describe_x87_control_word(0x037F), "64-bit precision, round to nearest, exceptions masked");
    EXPECT_EQ(describe_x87_control_word(0x027F), "53-bit precision, round to nearest, exceptions masked");
    EXPECT_EQ(describe_mxcsr(0x5F80), "round up, exceptions masked");
}

}  // namespace
}  // namespace tovanhost
