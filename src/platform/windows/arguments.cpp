#include "platform/arguments.hpp"

#include <windows.h>

#include <shellapi.h>

#include "core/path_text.hpp"

namespace velto::platform {

Utf8Arguments::Utf8Arguments(int argc, char** argv)
{
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide != nullptr) {
        for (int i = 0; i < count; ++i) text_.push_back(utf16_to_utf8(std::wstring_view(wide[i])));
        LocalFree(wide);
    } else {
        text_.assign(argv, argv + argc);
    }
    for (std::string& arg : text_) pointers_.push_back(arg.data());
    pointers_.push_back(nullptr);
}

} // namespace velto::platform
