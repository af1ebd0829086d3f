#include "core/error.hpp"

#include <fmt/format.h>

namespace velto {

std::string Error::full() const
{
    std::string out = chain_.front();
    for (std::size_t i = 1; i < chain_.size(); ++i) {
        out += ": ";
        out += chain_[i];
    }
    return out;
}

std::string Error::report() const
{
    std::string out = "Error: " + chain_.front() + "\n";
    if (chain_.size() == 1) return out;
    out += "\nCaused by:\n";
    if (chain_.size() == 2) {
        out += "    " + chain_[1] + "\n";
        return out;
    }
    for (std::size_t i = 1; i < chain_.size(); ++i) out += fmt::format("{:>5}: {}\n", i - 1, chain_[i]);
    return out;
}

} // namespace velto
