// The DLL as the Windows loader sees it: its entry point answers TRUE for
// every reason code, and its version resource carries the project's version,
// the copyright notice the module's records hold and the licence's name.
#if defined(_WIN32)
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#ifndef TOVAN_MODULE_PATH
#error "TOVAN_MODULE_PATH must name the built module"
#endif

namespace {

// Each test loads the module afresh and frees it afterwards.
class WindowsImage : public ::testing::Test {
protected:
    void SetUp() override
    {
        module_ = LoadLibraryA(TOVAN_MODULE_PATH);
        ASSERT_NE(nullptr, module_) << "LoadLibrary failed: " << GetLastError();
    }
    void TearDown() override
    {
        // SetUp's ASSERT leaves module_ null on failure, and TearDown still runs.
        if (module_ != nullptr)
            FreeLibrary(module_);
    }
    HMODULE module_ = nullptr;
};

TEST_F(WindowsImage, EntryPointAnswersTrueForEveryReason)
{
    const auto* base = reinterpret_cast<const uint8_t*>(module_);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    using Entry = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);
    // The entry point is stored as an offset from the image base.
    const auto entry = reinterpret_cast<Entry>(
        reinterpret_cast<uintptr_t>(base) + nt->OptionalHeader.AddressOfEntryPoint);
    // The entry point is called directly with each reason code while the loader keeps the module
    // loaded; only the return value is checked.
    for (DWORD reason : {DLL_PROCESS_DETACH, DLL_PROCESS_ATTACH, DLL_THREAD_ATTACH, DLL_THREAD_DETACH})
        EXPECT_EQ(TRUE, entry(module_, reason, nullptr)) << "reason " << reason;
}

// Returns a parenthesised description instead of the value when something is missing, so a failing
// comparison shows why.
std::string version_string(const std::string& file, const char* name)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(file.c_str(), &ignored);
    if (size == 0)
        return "(no version resource)";
    std::string block(size, '\0');
    if (!GetFileVersionInfoA(file.c_str(), 0, size, block.data()))
        return "(unreadable version resource)";
    char* value = nullptr;
    UINT length = 0;
    // Only this one language and code-page block is queried; strings stored under another block
    // read as missing.
    const std::string key = std::string("\\StringFileInfo\\040904B0\\") + name;
    // A zero-length value is treated as missing too.
    if (!VerQueryValueA(block.data(), key.c_str(), reinterpret_cast<void**>(&value), &length) || length == 0)
        return std::string("(no ") + name + ")";
    return std::string(value);
}

TEST_F(WindowsImage, VersionResourceCarriesVersionCopyrightAndLicence)
{
    EXPECT_EQ(TOVAN_VERSION_TEXT, version_string(TOVAN_MODULE_PATH, "FileVersion"));
    EXPECT_EQ(TOVAN_VERSION_TEXT, version_string(TOVAN_MODULE_PATH, "ProductVersion"));
    EXPECT_EQ(TOVAN_COPYRIGHT_TEXT, version_string(TOVAN_MODULE_PATH, "LegalCopyright"));
    // The licence's name is expected in the Comments field.
    EXPECT_EQ(TOVAN_LICENCE_TEXT, version_string(TOVAN_MODULE_PATH, "Comments"));
}

}  // namespace
#endif
