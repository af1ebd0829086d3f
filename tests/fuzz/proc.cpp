// The /proc parsers, each given the same text: whatever a kernel (or a
// strange process name) puts there, they skip what they cannot read.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.hpp"
#include "platform/linux/proc_parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace proc = velto::platform::linux_proc;
    const std::string_view text = velto::fuzz::as_text(data, size);
    (void)proc::parse_stat(text);
    (void)proc::parse_cpu_brands(text);
    (void)proc::parse_meminfo(text);
    if (auto stat = proc::parse_pid_stat(text)) {
        // The name is a view into the text, between its parentheses.
        FUZZ_CHECK(stat->comm.data() >= text.data() &&
                   stat->comm.data() + stat->comm.size() <= text.data() + text.size());
    }
    (void)proc::parse_pid_statm_resident(text);
    (void)proc::parse_net_dev(text);
    (void)proc::parse_mountinfo(text);
    (void)proc::parse_diskstats(text);
    (void)proc::decode_udev_label(text);
    return 0;
}
