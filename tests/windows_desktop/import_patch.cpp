#include "import_patch.hpp"

#include <cstdint>
#include <cstring>

namespace velto::test::windesk {
namespace {

void write_slot(void** slot, void* value)
{
    DWORD before = 0;
    ::VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &before);
    *slot = value;
    ::VirtualProtect(slot, sizeof *slot, before, &before);
}

} // namespace

ImportPatch::ImportPatch(const char* dll, const char* function, void* stand_in)
{
    auto* base = reinterpret_cast<std::uint8_t*>(::GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return;
    // The linker may list one library in several descriptors.
    for (auto* library = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); library->Name != 0;
         ++library) {
        if (::lstrcmpiA(reinterpret_cast<const char*>(base + library->Name), dll) != 0) continue;
        const DWORD names_at = library->OriginalFirstThunk != 0 ? library->OriginalFirstThunk : library->FirstThunk;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + names_at);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) != 0) continue;
            slot_ = reinterpret_cast<void**>(&slots->u1.Function);
            original_ = *slot_;
            write_slot(slot_, stand_in);
            return;
        }
    }
}

ImportPatch::~ImportPatch()
{
    if (slot_ != nullptr) write_slot(slot_, original_);
}

} // namespace velto::test::windesk
