#pragma once
// A shared library loaded at run time, looked up by name, released on
// destruction.

#include <string>
#include <vector>

#include "core/error.hpp"

namespace velto::platform {

class DynamicLibrary {
public:
    // A bare name follows the system's standard search order (on Windows:
    // the system folder alone, never the current folder nor PATH); a name
    // with a slash is taken as a path. The error holds the loader's own text.
    static Result<DynamicLibrary> open(const std::string& name);

    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    ~DynamicLibrary();

    // The address of an exported symbol, or nullptr when the library lacks it.
    void* symbol(const char* name) const;

    // Casts the looked-up address to a function pointer type.
    template <class F>
    F function(const char* name) const
    {
        return reinterpret_cast<F>(symbol(name));
    }

private:
    explicit DynamicLibrary(void* handle) : handle_(handle) {}
    void* handle_ = nullptr;
};

// Where the GPU driver installs its management library (NVML), in the order
// to try: on Linux its name, found by the loader's search; on Windows the
// system folder's copy, then the one in the driver's folder under Program
// Files, where older drivers keep it.
std::vector<std::string> nvml_library_locations();

} // namespace velto::platform
