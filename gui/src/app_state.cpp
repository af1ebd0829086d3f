#include "app_state.hpp"

#include "platform/host.hpp"

namespace velto::gui {

Snapshot initial_snapshot()
{
    Snapshot snapshot;
    snapshot.hostname = platform::host_name().value_or("");
    return snapshot;
}

} // namespace velto::gui
