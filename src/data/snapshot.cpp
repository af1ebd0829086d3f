#include "data/snapshot.hpp"

namespace velto {

namespace {

constexpr EnumText<AiState> kAiStateNames[] = {
    {AiState::None, "None"}, {AiState::Idle, "Idle"}, {AiState::Loading, "Loading"}, {AiState::Inferring, "Inferring"}};
constexpr EnumText<ProcessCategory> kCategoryNames[] = {{ProcessCategory::None, "None"},
                                                        {ProcessCategory::Ai, "Ai"},
                                                        {ProcessCategory::Dev, "Dev"},
                                                        {ProcessCategory::Watch, "Watch"}};

} // namespace

const char* to_string(AiState state) { return enum_text(kAiStateNames, state, "None").data(); }

const char* to_string(ProcessCategory category) { return enum_text(kCategoryNames, category, "None").data(); }

PlatformNotice platform_notice() { return {"No GPU", "No GPU detected"}; }

const PlatformNotice& init_platform_notice()
{
    // A function-local static: built once, concurrent first readers wait.
    static const PlatformNotice notice = platform_notice();
    return notice;
}

} // namespace velto
