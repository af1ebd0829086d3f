#include "platform/linux/descriptor_budget.hpp"

#include <algorithm>
#include <climits>
#include <sys/resource.h>

namespace velto::platform::linux_proc {
namespace {

constexpr std::uint64_t kLargestReserve = 1024;

} // namespace

int descriptor_budget_for(std::uint64_t soft_limit)
{
    const std::uint64_t reserve = std::min(soft_limit / 2, kLargestReserve);
    return static_cast<int>(std::min<std::uint64_t>(soft_limit - reserve, INT_MAX));
}

int raise_open_file_limit_for_budget()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    const rlim_t wanted = std::min<rlim_t>(limit.rlim_max, kWantedOpenFileLimit);
    if (limit.rlim_cur < wanted) {
        rlimit raised = limit;
        raised.rlim_cur = wanted;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return descriptor_budget_for(limit.rlim_cur);
}

} // namespace velto::platform::linux_proc
