#include "platform/process_kill.hpp"

namespace velto::platform {

std::optional<KillFailure> terminate_process(const ProcessIdentity&)
{
    return KillFailure{KillFailure::Stage::Open, "not supported on this system"};
}

} // namespace velto::platform
