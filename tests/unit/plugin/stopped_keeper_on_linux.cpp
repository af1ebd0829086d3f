#include "stopped_keeper.hpp"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <unistd.h>

#include "platform/linux/child_keeper.hpp"
#include "plugin_test_support.hpp"
#include "support/process_state.hpp"

namespace velto::test {
namespace {

// Before main, in a keeper, ahead of its own entry (this program's pre-
// initialisers run in link order, the library's last): C calls only.
void stop_a_marked_keeper(int argc, char** argv, char** /*envp*/)
{
    if (argc < 1 || argv == nullptr || argv[0] == nullptr || std::strcmp(argv[0], platform::keeper::kName) != 0) return;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], kStopKeeperBeforeReport) == 0) {
            ::kill(::getpid(), SIGSTOP);
            return;
        }
}

} // namespace

std::vector<int> stopped_children()
{
    std::vector<int> stopped = own_children();
    stopped.erase(std::remove_if(stopped.begin(), stopped.end(), [](int pid) { return !is_stopped(pid); }),
                  stopped.end());
    return stopped;
}

[[gnu::section(".preinit_array"), gnu::used]] void (*const g_stop_a_marked_keeper)(int, char**,
                                                                                   char**) = stop_a_marked_keeper;

} // namespace velto::test
