#pragma once
// The program's command-line arguments as UTF-8 text.

#include <string>
#include <vector>

namespace velto::platform {

// On Linux the arguments as given; on Windows, where `argv` is in the ANSI
// code page, the command line's UTF-16 form converted to UTF-8.
class Utf8Arguments {
public:
    Utf8Arguments(int argc, char** argv);
    Utf8Arguments(const Utf8Arguments&) = delete;
    Utf8Arguments& operator=(const Utf8Arguments&) = delete;

    int argc() const { return static_cast<int>(text_.size()); }
    // Null-terminated like main's.
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> text_;
    std::vector<char*> pointers_;
};

} // namespace velto::platform
