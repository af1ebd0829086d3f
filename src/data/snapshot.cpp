#include "data/snapshot.hpp"

namespace velto {

const char* to_string(AiState state)
{
    switch (state) {
    case AiState::None: return "None";
    case AiState::Idle: return "Idle";
    case AiState::Loading: return "Loading";
    case AiState::Inferring: return "Inferring";
    }
    return "None";
}

const char* to_string(ProcessCategory category)
{
    switch (category) {
    case ProcessCategory::None: return "None";
    case ProcessCategory::Ai: return "Ai";
    case ProcessCategory::Dev: return "Dev";
    case ProcessCategory::Watch: return "Watch";
    }
    return "None";
}

PlatformNotice platform_notice() { return {"No GPU", "No GPU detected"}; }

const PlatformNotice& init_platform_notice()
{
    // A function-local static: built once, concurrent first readers wait.
    static const PlatformNotice notice = platform_notice();
    return notice;
}

} // namespace velto
