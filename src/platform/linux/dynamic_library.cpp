#include "platform/dynamic_library.hpp"

#include <dlfcn.h>

#include <utility>

namespace velto::platform {

Result<DynamicLibrary> DynamicLibrary::open(const std::string& name)
{
    // Bind every symbol now so a broken library fails here, not at a later call.
    void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* text = ::dlerror();
        return Error(text ? text : "cannot load " + name);
    }
    return DynamicLibrary(handle);
}

std::vector<std::string> nvml_library_locations() { return {"libnvidia-ml.so.1"}; }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept
{
    if (this != &other) {
        if (handle_) ::dlclose(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

DynamicLibrary::~DynamicLibrary()
{
    if (handle_) ::dlclose(handle_);
}

void* DynamicLibrary::symbol(const char* name) const
{
    if (!handle_) return nullptr;
    ::dlerror();
    return ::dlsym(handle_, name);
}

} // namespace velto::platform
