#include "platform/dynamic_library.hpp"

#include <utility>

#include "platform/windows/unsupported.hpp"

namespace velto::platform {

Result<DynamicLibrary> DynamicLibrary::open(const std::string&) { return unsupported(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept
{
    handle_ = std::exchange(other.handle_, nullptr);
    return *this;
}

DynamicLibrary::~DynamicLibrary() = default;

void* DynamicLibrary::symbol(const char*) const { return nullptr; }

} // namespace velto::platform
