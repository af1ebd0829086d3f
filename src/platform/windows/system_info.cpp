/*
 * Gathers the system figures behind SystemInfo: processor times from every processor group fed to
 * a load tracker, the CPUID brand, physical memory, the page file's commit share, processes and
 * volumes. Lasting state sits in State, and each refresh_ call replaces its own part of it. The
 * accessors return what the last refresh left. refresh_processes takes the processor count left by
 * refresh_cpu, while network_interfaces and volumes read anew on each call.
 */
#include "platform/system_info.hpp"

#include <windows.h>

#include <algorithm>
#include <cpuid.h>
#include <cstring>
#include <string_view>
#include <psapi.h>
#include <winternl.h>

#include "core/unicode.hpp"
#include "platform/windows/devices.hpp"
#include "platform/processor_load.hpp"
#include "platform/windows/process_table.hpp"
#include "platform/windows/processor_groups.hpp"

namespace velto::platform {
namespace {

using QueryInformationEx = LONG(WINAPI*)(int, void*, ULONG, void*, ULONG, ULONG*);

// The id is the record's place within its group and is renumbered across groups later; the total
// is kernel plus user time.
std::vector<ProcessorCounters> to_counters(const std::vector<SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION>& records)
{
    std::vector<ProcessorCounters> times;
    times.reserve(records.size());
    for (const auto& record : records) {
        // A negative counter counts as 0 instead of wrapping.
        auto value = [](LARGE_INTEGER v) { return v.QuadPart < 0 ? 0 : static_cast<std::uint64_t>(v.QuadPart); };
        times.push_back({static_cast<unsigned>(times.size()), value(record.IdleTime),
                         value(record.KernelTime) + value(record.UserTime)});
    }
    return times;
}

// One processor group's records, through the query that takes the group's
// number; with a single group, the plain query (which answers for the
// calling thread's group) where the other is missing.
std::optional<std::vector<ProcessorCounters>> read_group(unsigned group, bool single_group)
{
    // Looked up once per program; null where ntdll lacks the query that takes a group.
    static const auto query_ex = [] {
        const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
        FARPROC found = ntdll ? ::GetProcAddress(ntdll, "NtQuerySystemInformationEx") : nullptr;
        return reinterpret_cast<QueryInformationEx>(reinterpret_cast<void*>(found));
    }();
    const DWORD count = ::GetActiveProcessorCount(static_cast<WORD>(group));
    // A group that reports no processors still gets one record, so the buffer is never empty.
    std::vector<SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION> records(count == 0 ? 1 : count);
    const auto bytes = static_cast<ULONG>(records.size() * sizeof records[0]);
    ULONG returned = 0;
    auto group_number = static_cast<USHORT>(group);
    LONG status = -1;
    if (query_ex != nullptr)
        status = query_ex(SystemProcessorPerformanceInformation, &group_number, sizeof group_number, records.data(),
                          bytes, &returned);
    // The plain query answers only for the calling thread's group, so after a failed group query
    // it is tried only when there is one group.
    if (status < 0 && single_group)
        status = ::NtQuerySystemInformation(SystemProcessorPerformanceInformation, records.data(), bytes, &returned);
    if (status < 0) return std::nullopt;
    // Keeps only the records actually filled: 8 allocated and 6 returned leave 6.
    records.resize(std::min<std::size_t>(records.size(), returned / sizeof records[0]));
    return to_counters(records);
}

// Per logical processor of every processor group, numbered in the system's
// order; nothing when unreadable. The total is kernel time, which includes
// idle time, plus user time.
std::optional<std::vector<ProcessorCounters>> read_processor_times()
{
    const WORD groups = ::GetActiveProcessorGroupCount();
    const bool single_group = groups <= 1;
    return win::read_processor_groups(single_group ? 1u : groups,
                                      [single_group](unsigned group) { return read_group(group, single_group); });
}

// The brand string of the processor's extended identification leaves,
// without the blanks some processors pad it with (as Linux shows it).
std::string processor_brand()
{
    if (__get_cpuid_max(0x80000000, nullptr) < 0x80000004) return {};
    // Three 16-byte leaves fill 48 bytes; the 49th stays NUL and ends the view below.
    char text[49] = {};
    for (unsigned leaf = 0; leaf < 3; ++leaf) {
        unsigned registers[4] = {};
        __get_cpuid(0x80000002 + leaf, &registers[0], &registers[1], &registers[2], &registers[3]);
        std::memcpy(text + leaf * 16, registers, sizeof registers);
    }
    std::string_view brand(text);
    while (!brand.empty() && brand.front() == ' ') brand.remove_prefix(1);
    while (!brand.empty() && brand.back() == ' ') brand.remove_suffix(1);
    // Invalid UTF-8 gives an empty brand.
    return is_valid_utf8(brand) ? std::string(brand) : std::string();
}

std::uint64_t saturating_pages(std::uint64_t pages, std::uint64_t page_size)
{
    // Clamped to UINT64_MAX where the product would overflow; a page size of 0 gives 0.
    return page_size != 0 && pages > UINT64_MAX / page_size ? UINT64_MAX : pages * page_size;
}

} // namespace

struct SystemInfo::State {
    std::function<std::chrono::steady_clock::time_point()> clock;
    ProcessorLoad load;
    std::vector<ProcessorInfo> processors;
    std::optional<std::string> brand;
    MemoryInfo memory;
    SwapInfo swap;
    win::ProcessTable processes;
    win::VolumeList volumes;
};

SystemInfo::SystemInfo(SystemInfoOptions options) : state_(std::make_unique<State>())
{
    // Without a clock in the options, the steady clock's own time is used.
    state_->clock = options.clock ? std::move(options.clock) : [] { return std::chrono::steady_clock::now(); };
}

SystemInfo::~SystemInfo() = default;

void SystemInfo::refresh_cpu()
{
    State& s = *state_;
    // Asked once; an empty brand is kept too, so CPUID is not asked again.
    if (!s.brand) s.brand = processor_brand();
    std::optional<std::vector<ProcessorCounters>> now = read_processor_times();
    if (!now) return; // every processor keeps its previous usage
    s.processors = s.load.update(*now);
    for (ProcessorInfo& info : s.processors) info.brand = *s.brand;
}

void SystemInfo::refresh_memory()
{
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    // A failed query reports zero memory instead of keeping the last figures.
    if (!::GlobalMemoryStatusEx(&status)) {
        state_->memory = {};
        return;
    }
    state_->memory = {status.ullTotalPhys, status.ullAvailPhys};
}

// The page file's share of the commit limit: what the system can commit
// beyond physical memory, and how much of that is committed.
void SystemInfo::refresh_swap()
{
    PERFORMANCE_INFORMATION info{};
    info.cb = sizeof info;
    // Unlike memory, a failed query here keeps the previous swap figures.
    if (!::K32GetPerformanceInfo(&info, sizeof info)) return;
    // Pages beyond physical memory, or 0: a limit of 5,000,000 pages over 4,000,000 physical gives
    // 1,000,000 pages, or 4,096,000,000 bytes at 4096 bytes a page.
    auto beyond_physical = [&](SIZE_T pages) {
        return pages > info.PhysicalTotal ? std::uint64_t(pages - info.PhysicalTotal) : std::uint64_t(0);
    };
    state_->swap.total_bytes = saturating_pages(beyond_physical(info.CommitLimit), info.PageSize);
    state_->swap.used_bytes = saturating_pages(beyond_physical(info.CommitTotal), info.PageSize);
}

// Before any successful refresh_cpu, the processor count passed here is 0.
void SystemInfo::refresh_processes() { state_->processes.refresh(state_->processors.size(), state_->clock); }

const std::vector<ProcessorInfo>& SystemInfo::processors() const { return state_->processors; }

MemoryInfo SystemInfo::memory() const { return state_->memory; }

SwapInfo SystemInfo::swap() const { return state_->swap; }

const std::vector<ProcessEntry>& SystemInfo::processes() const { return state_->processes.entries(); }

std::optional<std::vector<InterfaceCounters>> SystemInfo::network_interfaces() const { return win::read_interfaces(); }

std::vector<VolumeCounters> SystemInfo::volumes() const
{
    // A removable medium's label is asked again only after its recheck interval; the counters are
    // read anew on each call.
    return win::read_volume_counters(state_->volumes.list(state_->clock()));
}

} // namespace velto::platform
