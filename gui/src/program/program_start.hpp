#pragma once
// The first steps of every backend's start (step 1 of DesktopProgram's
// order): the application context on a large stack, and how a start that
// failed is told.

#include <cstddef>
#include <string_view>

#include "core/error.hpp"
#include "shared/app_context.hpp"

namespace velto::gui {

// The context's parsing (the manifest, the page's policy) runs deeper than
// the 1 MiB a Windows thread gets by default.
inline constexpr std::size_t kContextStack = std::size_t{8} * 1024 * 1024;

// build_app_context on a thread of its own with a kContextStack stack,
// waited for. Error: the context's own, or that no such thread could be
// started.
Result<AppContext> build_context_on_large_stack();

// "velto-gui: <message>" on standard error (seen where it is redirected).
// The backend then tells it as its system does, if more, and ends the
// process with kFailedStartStatus.
void report_failed_start(std::string_view message);

} // namespace velto::gui
