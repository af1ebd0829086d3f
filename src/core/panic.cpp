#include "core/panic.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace velto {
namespace {

std::atomic<PanicHook> g_hook{nullptr};

} // namespace

void set_panic_hook(PanicHook hook) { g_hook.store(hook); }

void panic(std::string_view message)
{
    // exchange: a second panic (another thread, or one inside the hook) skips it.
    if (PanicHook hook = g_hook.exchange(nullptr)) hook();
    std::fprintf(stderr, "velto: fatal: %.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::_Exit(101);
}

} // namespace velto
