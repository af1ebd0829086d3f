#pragma once
// A stand-in for a system function that this test program imports, in place
// for as long as the patch lives. The code under test is linked into the
// program, so its calls go through the same import table and reach the
// stand-in: the way to play what wine cannot (a busy taskbar, a program run
// elevated) without a hook in the code itself.

#include <windows.h>

namespace velto::test::windesk {

class ImportPatch {
public:
    // `dll` as the program names it ("USER32.dll"; case does not matter).
    ImportPatch(const char* dll, const char* function, void* stand_in);
    ~ImportPatch();
    ImportPatch(const ImportPatch&) = delete;
    ImportPatch& operator=(const ImportPatch&) = delete;

    // Whether the program imports the function and the stand-in is in place.
    explicit operator bool() const { return slot_ != nullptr; }
    // The system's own function, for a stand-in that passes calls on.
    template <class Function>
    Function original() const
    {
        return reinterpret_cast<Function>(original_);
    }

private:
    void** slot_ = nullptr;
    void* original_ = nullptr;
};

} // namespace velto::test::windesk
