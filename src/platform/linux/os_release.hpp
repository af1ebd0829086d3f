#pragma once
// Reading the distribution's os-release file (shell-style KEY=value lines).

#include <optional>
#include <string>
#include <string_view>

namespace velto::platform {

// The value of `key`, unquoted and unescaped; the last assignment wins.
// Nothing when the key is absent or its line cannot be read.
std::optional<std::string> os_release_value(std::string_view text, std::string_view key);

// What os_version_text answers, from the os-release text (if any file could
// be read) and the kernel release (if uname answered).
std::string os_version_from(const std::optional<std::string>& os_release_text,
                            const std::optional<std::string>& kernel_release);

} // namespace velto::platform
