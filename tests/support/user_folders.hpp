#pragma once
// The environment variables that point the per-user folders elsewhere, on
// each system, and a scope in which neither folder can be resolved.

#include <optional>

#include "support/temp_dir.hpp"

namespace velto::test {

#ifdef _WIN32
inline constexpr const char* kRoamingFolderVariable = "VELTO_ROAMING_APP_DATA_DIR";
inline constexpr const char* kProfileFolderVariable = "VELTO_PROFILE_DIR";
#else
inline constexpr const char* kRoamingFolderVariable = "XDG_CONFIG_HOME";
inline constexpr const char* kProfileFolderVariable = "HOME";
#endif

class UnresolvedUserFolders {
#ifdef _WIN32
    // Any value but an absolute path stands for a folder that is not there.
    ScopedEnv roaming_{kRoamingFolderVariable, "unresolved"};
    ScopedEnv profile_{kProfileFolderVariable, "unresolved"};
#else
    ScopedEnv roaming_{kRoamingFolderVariable, std::nullopt};
    ScopedEnv profile_{kProfileFolderVariable, std::nullopt};
#endif
};

} // namespace velto::test
