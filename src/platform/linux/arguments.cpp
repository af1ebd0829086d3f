#include "platform/arguments.hpp"

namespace velto::platform {

Utf8Arguments::Utf8Arguments(int argc, char** argv) : text_(argv, argv + argc)
{
    for (std::string& arg : text_) pointers_.push_back(arg.data());
    pointers_.push_back(nullptr);
}

} // namespace velto::platform
