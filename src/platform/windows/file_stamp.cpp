#include "platform/file_stamp.hpp"

namespace velto::platform {

std::optional<FileStamp> file_stamp(const std::filesystem::path&) { return std::nullopt; }

} // namespace velto::platform
