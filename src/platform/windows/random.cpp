#include "platform/random.hpp"

#include <windows.h>

#include <bcrypt.h>
#include <fmt/format.h>

namespace velto::platform {

Status random_bytes(void* buffer, std::size_t size)
{
    auto* out = static_cast<unsigned char*>(buffer);
    // One call takes at most 4 GiB.
    constexpr std::size_t kMostPerCall = 0xFFFFFFFF;
    while (size > 0) {
        const std::size_t part = size < kMostPerCall ? size : kMostPerCall;
        const NTSTATUS status =
            ::BCryptGenRandom(nullptr, out, static_cast<ULONG>(part), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (status < 0)
            return Error(fmt::format("BCryptGenRandom failed with status 0x{:08X}", static_cast<ULONG>(status)));
        out += part;
        size -= part;
    }
    return {};
}

} // namespace velto::platform
