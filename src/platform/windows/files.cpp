#include "platform/files.hpp"

#include "platform/windows/unsupported.hpp"

namespace velto::platform {

Result<std::string> read_file(const std::filesystem::path&, std::size_t) { return unsupported(); }

Status write_file_atomically(const std::filesystem::path&, std::string_view) { return unsupported(); }

bool path_exists(const std::filesystem::path&) { return false; }

} // namespace velto::platform
