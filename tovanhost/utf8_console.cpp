#include "tovanhost/utf8_console.h"

#include <iostream>

#ifdef _WIN32
#include <windows.h>

#include <streambuf>
#include <string.h>

#include "hostkit/utf8_paths.h"
#endif

namespace tovanhost {

#ifdef _WIN32

Utf8Args::Utf8Args(int argc, wchar_t** argv)
{
    for (int i = 0; i < argc; ++i)
        storage_.push_back(hostkit::utf8_text(argv[i]));
    for (std::string& arg : storage_)
        pointers_.push_back(arg.data());
    pointers_.push_back(nullptr);
}

namespace {

// Bytes of `text` that end with a whole UTF-8 sequence: a sequence cut by
// the buffer's end waits for the rest.
size_t whole_sequences(const char* text, size_t size)
{
    size_t start = size;
    while (start > 0 && size - start < 4 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80)
        --start;
    if (start == 0)
        return size;
    const unsigned char lead = static_cast<unsigned char>(text[start - 1]);
    const size_t wanted = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return size - (start - 1) < wanted ? start - 1 : size;
}

class ConsoleBuffer : public std::streambuf {
public:
    explicit ConsoleBuffer(HANDLE console) : console_(console) { setp(buffer_, buffer_ + sizeof buffer_); }

protected:
    int overflow(int c) override
    {
        write_whole();
        if (c != traits_type::eof()) {
            *pptr() = static_cast<char>(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override
    {
        write_whole();
        return 0;
    }

private:
    void write_whole()
    {
        const size_t size = static_cast<size_t>(pptr() - pbase());
        const size_t whole = whole_sequences(pbase(), size);
        const std::wstring wide = hostkit::wide_text(std::string_view(pbase(), whole));
        DWORD written = 0;
        if (!wide.empty())
            WriteConsoleW(console_, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        const size_t rest = size - whole;
        memmove(buffer_, pbase() + whole, rest);
        setp(buffer_, buffer_ + sizeof buffer_);
        pbump(static_cast<int>(rest));
    }

    HANDLE console_;
    char buffer_[4096];
};

// The console behind a standard handle, or nothing when it is redirected.
HANDLE console_of(DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    DWORD mode;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) ? handle : nullptr;
}

}  // namespace

void use_unicode_console()
{
    // The buffers outlive every static object, as the streams that
    // flush into them at exit do: never freed.
    if (const HANDLE console = console_of(STD_OUTPUT_HANDLE)) {
        fflush(stdout);
        std::cout.rdbuf(new ConsoleBuffer(console));
    }
    if (const HANDLE console = console_of(STD_ERROR_HANDLE)) {
        std::cerr.rdbuf(new ConsoleBuffer(console));
        std::cerr.setf(std::ios::unitbuf);
    }
}

#else

void use_unicode_console() {}

#endif

}  // namespace tovanhost
