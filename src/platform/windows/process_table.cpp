#include "platform/windows/process_table.hpp"

#include <windows.h>

#include <winternl.h>

#include <algorithm>

#include "platform/windows/wide_text.hpp"

namespace velto::platform::win {
namespace {

constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);
constexpr std::size_t kFirstBufferBytes = 256 * 1024;
// Room for the processes that start between learning the size and asking again.
constexpr std::size_t kGrowthBytes = 64 * 1024;
// The system counts processor time in steps of 100 ns.
constexpr double kTimeUnitsPerSecond = 1e7;

std::uint64_t to_u64(LARGE_INTEGER value)
{
    return value.QuadPart < 0 ? 0 : static_cast<std::uint64_t>(value.QuadPart);
}

std::uint64_t to_u64(FILETIME time) { return (std::uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime; }

} // namespace

std::optional<std::uint64_t> machine_processor_time()
{
    FILETIME idle{};
    FILETIME kernel{};
    FILETIME user{};
    if (!::GetSystemTimes(&idle, &kernel, &user)) return std::nullopt;
    return to_u64(kernel) + to_u64(user);
}

bool ProcessTable::query()
{
    if (buffer_.empty()) buffer_.resize(kFirstBufferBytes / sizeof(std::uint64_t));
    for (int attempt = 0; attempt < 4; ++attempt) {
        const std::size_t bytes = buffer_.size() * sizeof(std::uint64_t);
        ULONG returned = 0;
        const NTSTATUS status =
            ::NtQuerySystemInformation(SystemProcessInformation, buffer_.data(), static_cast<ULONG>(bytes), &returned);
        if (status == kInfoLengthMismatch) {
            const std::size_t wanted = std::max<std::size_t>(returned, bytes * 2) + kGrowthBytes;
            buffer_.resize(wanted / sizeof(std::uint64_t) + 1);
            continue;
        }
        if (status < 0) return false;
        filled_ = std::min<std::size_t>(returned, bytes);
        return true;
    }
    return false;
}

void ProcessTable::refresh(std::size_t processor_count, const Clock& clock)
{
    if (!query()) return; // the previous table stands
    const std::optional<std::uint64_t> machine = machine_processor_time();
    const auto now = clock();
    // A process's use is measured against the machine's processor time,
    // shared out to one processor.
    std::optional<double> clock_seconds;
    if (machine && processor_count > 0)
        clock_seconds = static_cast<double>(*machine) / kTimeUnitsPerSecond / static_cast<double>(processor_count);

    previous_.swap(tracked_);
    tracked_.clear();
    entries_.clear();
    const auto* base = reinterpret_cast<const unsigned char*>(buffer_.data());
    for (std::size_t at = 0;
         filled_ >= sizeof(SYSTEM_PROCESS_INFORMATION) && at <= filled_ - sizeof(SYSTEM_PROCESS_INFORMATION);) {
        const auto& record = *reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(base + at);
        const auto pid = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(record.UniqueProcessId));
        const std::uint64_t start_time = to_u64(record.CreateTime);
        const ProcessCpuReading reading{
            .at = now,
            .busy_seconds =
                static_cast<double>(to_u64(record.UserTime) + to_u64(record.KernelTime)) / kTimeUnitsPerSecond,
            .clock_seconds = clock_seconds,
        };

        Tracked process;
        auto known = previous_.find(pid);
        if (known != previous_.end() && known->second.start_time == start_time) {
            process = std::move(known->second);
            process.cpu.update(reading, processor_count);
        } else {
            process.start_time = start_time;
            process.name = lossy_utf8(std::wstring_view(record.ImageName.Buffer ? record.ImageName.Buffer : L"",
                                                        record.ImageName.Length / sizeof(wchar_t)));
            process.cpu.start(reading);
        }

        ProcessEntry entry;
        entry.pid = pid;
        entry.name = process.name;
        entry.cpu_percent = process.cpu.percent();
        entry.memory_bytes = record.VirtualMemoryCounters.WorkingSetSize;
        entry.start_time = start_time;
        entries_.push_back(std::move(entry));
        tracked_.insert_or_assign(pid, std::move(process));

        if (record.NextEntryOffset == 0) break;
        at += record.NextEntryOffset;
    }
    previous_.clear();
}

} // namespace velto::platform::win
