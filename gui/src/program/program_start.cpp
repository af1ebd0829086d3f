#include "program/program_start.hpp"

#include <cstdio>
#include <optional>

#include "platform/large_stack.hpp"

namespace velto::gui {

Result<AppContext> build_context_on_large_stack()
{
    std::optional<Result<AppContext>> result;
    if (!platform::run_on_stack_of(kContextStack, [&] { result = build_app_context(); }))
        return Error("unable to create thread with 8MiB stack");
    if (!result) return Error("the context thread did not finish");
    return std::move(*result);
}

void report_failed_start(std::string_view message)
{
    std::fprintf(stderr, "velto-gui: %.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
}

} // namespace velto::gui
