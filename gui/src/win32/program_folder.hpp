#pragma once
// The folder of the running program file, where the files installed with it
// are (the web view's loader, the manual).

#include <filesystem>

namespace velto::gui::win32 {

std::filesystem::path program_folder();

} // namespace velto::gui::win32
