// What verify reads of SHA256SUMS: the lines sha256sum and the usual
// tools write, and no guess where the file is listed twice.

#include <string>

#include <gtest/gtest.h>

#include "support/case_names.h"

#include "tovanhost/release_files.h"

namespace {

using tovanhost::ListedHash;

// Runs each case's SHA256SUMS text through listed_hash for tovanmod.dll and checks the kind it
// reports, checking the hash only when that kind is one. kHash is the hash expected back; kOther
// marks other files' lines or a second, conflicting line for the file.
const std::string kHash = "7a5cf0d1a41324c9bdb9bac27340e71635899adba29dfb4f758b772416931054";
// The "upper case" case lists this and still expects kHash back, so the hash comes back in lower
// case.
const std::string kUpper = "7A5CF0D1A41324C9BDB9BAC27340E71635899ADBA29DFB4F758B772416931054";
const std::string kOther = "0000000000000000000000000000000000000000000000000000000000000001";

struct SumsCase {
    const char* name;
    std::string sums;
    ListedHash::Kind kind;
};

// The none rows show the name must match whole, with no folder, after two spaces or " *"; a
// leading ./ is dropped, so a ./ line and a plain line count as two listings.
const SumsCase kSumsCases[] = {
    {"text mode", kOther + "  LICENSE\n" + kHash + "  tovanmod.dll\n", ListedHash::Kind::one},
    {"binary mode", kHash + " *tovanmod.dll\n", ListedHash::Kind::one},
    {"upper case", kUpper + "  tovanmod.dll\n", ListedHash::Kind::one},
    {"a leading ./", kHash + "  ./tovanmod.dll\n", ListedHash::Kind::one},
    {"CR LF and no last line end", kOther + "  LICENSE\r\n" + kHash + "  tovanmod.dll", ListedHash::Kind::one},
    {"another file only", kHash + "  tovanmod.so\n", ListedHash::Kind::none},
    {"a longer name", kHash + "  xtovanmod.dll\n", ListedHash::Kind::none},
    {"a name in a folder", kHash + "  old/tovanmod.dll\n", ListedHash::Kind::none},
    {"one space", kHash + " tovanmod.dll\n", ListedHash::Kind::none},
    {"two lines for the file", kHash + "  tovanmod.dll\n" + kOther + "  tovanmod.dll\n",
     ListedHash::Kind::ambiguous},
    {"two lines, one with ./", kHash + "  tovanmod.dll\n" + kHash + " *./tovanmod.dll\n",
     ListedHash::Kind::ambiguous},
};

class Sums : public ::testing::TestWithParam<SumsCase> {};

TEST_P(Sums, GiveTheFilesHashOnlyWhenOneLineListsIt)
{
    const ListedHash listed = tovanhost::listed_hash(GetParam().sums, "tovanmod.dll");
    EXPECT_EQ(listed.kind, GetParam().kind);
    // Only a single listing is checked for its hash; none and ambiguous results may carry any
    // hash.
    if (GetParam().kind == ListedHash::Kind::one) {
        EXPECT_EQ(listed.hash, kHash);
    }
}

// Each instance's name is built from its case's name.
INSTANTIATE_TEST_SUITE_P(Lines, Sums, ::testing::ValuesIn(kSumsCases),
                         [](const auto& info) { return case_name(info.param.name); });

}  // namespace
