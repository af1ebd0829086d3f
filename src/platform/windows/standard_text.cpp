#include "platform/standard_text.hpp"

#include <windows.h>

#include <algorithm>
#include <array>
#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "platform/windows/wide_text.hpp"

namespace velto::platform {
namespace {

// WriteConsoleW takes a bounded buffer per call on older systems.
constexpr std::size_t kMaxWriteUnits = 8192;

bool is_console(HANDLE handle)
{
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

// How many bytes at the end of `text` begin a UTF-8 sequence that the next
// write completes.
std::size_t unfinished_tail(std::string_view text)
{
    const std::size_t look = text.size() < 3 ? text.size() : 3;
    for (std::size_t back = 1; back <= look; ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80) continue; // a continuation byte: look further back
        std::size_t length = 1;
        if ((byte & 0xE0) == 0xC0)
            length = 2;
        else if ((byte & 0xF0) == 0xE0)
            length = 3;
        else if ((byte & 0xF8) == 0xF0)
            length = 4;
        return length > back ? back : 0;
    }
    return 0;
}

bool write_units(HANDLE console, std::wstring_view text)
{
    while (!text.empty()) {
        auto chunk = text.size() < kMaxWriteUnits ? text.size() : kMaxWriteUnits;
        // A character's two halves go out together.
        if (chunk < text.size() && text[chunk - 1] >= 0xD800 && text[chunk - 1] <= 0xDBFF) --chunk;
        DWORD written = 0;
        if (!::WriteConsoleW(console, text.data(), static_cast<DWORD>(chunk), &written, nullptr) || written == 0)
            return false;
        text.remove_prefix(written);
    }
    return true;
}

bool write_bytes(HANDLE file, std::string_view bytes)
{
    while (!bytes.empty()) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(bytes.size() < (1U << 30) ? bytes.size() : (1U << 30));
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// A stream buffer over one of the program's standard handles: UTF-16 to a
// console, the bytes themselves to anything else. A UTF-8 sequence cut by
// a flush waits for its end.
class StandardTextBuffer : public std::streambuf {
public:
    explicit StandardTextBuffer(DWORD which) : which_(which) { setp(buffer_.data(), buffer_.data() + buffer_.size()); }

protected:
    int_type overflow(int_type c) override
    {
        if (!flush_buffer(false)) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    int sync() override { return flush_buffer(true) ? 0 : -1; }

private:
    // Writes what is buffered; with `whole`, an unfinished sequence at the
    // end too (as it is, to be replaced on a console).
    bool flush_buffer(bool whole)
    {
        const std::string_view pending(pbase(), static_cast<std::size_t>(pptr() - pbase()));
        const HANDLE handle = ::GetStdHandle(which_);
        bool written = true;
        std::size_t kept = 0;
        if (is_console(handle)) {
            kept = whole ? 0 : unfinished_tail(pending);
            const std::string_view ready = pending.substr(0, pending.size() - kept);
            if (!ready.empty()) written = write_units(handle, win::to_wide(ready));
        } else if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
            written = write_bytes(handle, pending);
        }
        // The unfinished tail moves to the front and waits for its end.
        std::copy(pending.end() - static_cast<std::ptrdiff_t>(kept), pending.end(), buffer_.data());
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        pbump(static_cast<int>(kept));
        return written;
    }

    DWORD which_;
    std::array<char, 4096> buffer_{};
};

} // namespace

void use_console_text_streams()
{
    // Whatever the C library's streams hold goes first.
    std::cout.flush();
    std::cerr.flush();
    // Never destroyed: the streams are flushed at exit, after static objects
    // made later than them are gone.
    static auto* const output = new StandardTextBuffer(STD_OUTPUT_HANDLE);
    static auto* const error = new StandardTextBuffer(STD_ERROR_HANDLE);
    std::cout.rdbuf(output);
    std::cerr.rdbuf(error);
}

} // namespace velto::platform
