/*
 * Turns one system query into the list of processes, with names and processor usage. query() fills
 * buffer_ with the system's records; refresh() walks them and keeps one Tracked entry per pid and
 * creation time, so a process's name and CPU history carry over between refreshes. Records whose
 * pid and creation time are new start fresh, and ones that no longer appear are dropped. entries_
 * is rebuilt on each successful refresh; a failed query leaves the previous list and tracking
 * untouched.
 */
#include "platform/windows/process_table.hpp"

#include <windows.h>

#include <winternl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/windows/wide_text.hpp"

namespace velto::platform::win {
namespace {

constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);
constexpr std::size_t kFirstBufferBytes = 256 * 1024;
// Room for the processes that start between learning the size and asking again.
constexpr std::size_t kGrowthBytes = 64 * 1024;
// The system counts processor time in steps of 100 ns.
constexpr double kTimeUnitsPerSecond = 1e7;

// The head of one record of the system's process list, as far as it is read
// here. Declared here, not taken from a header: the kits name the time
// fields differently, or hide them among reserved bytes.
struct ProcessRecord {
    // Length and capacity count bytes, not characters, and the text need not end in a null.
    struct CountedText {
        std::uint16_t length_bytes;
        std::uint16_t capacity_bytes;
        const wchar_t* text;
    };

    std::uint32_t next_entry_offset; // 0 in the last record
    std::uint32_t thread_count;
    // Unused fields, kept so the later fields land at the system's offsets.
    std::int64_t unread_counters[3];
    std::int64_t create_time; // 100 ns units since 1601
    std::int64_t user_time;   // 100 ns units
    std::int64_t kernel_time; // 100 ns units
    CountedText image_name;
    std::int32_t base_priority;
    std::uintptr_t process_id;
    std::uintptr_t parent_process_id;
    std::uint32_t handle_count;
    std::uint32_t session_id;
    std::uintptr_t process_key;
    std::size_t peak_virtual_size;
    std::size_t virtual_size;
    std::uint32_t page_fault_count;
    std::size_t peak_working_set_size;
    std::size_t working_set_size;
};

#if defined(_WIN64)
// On 64-bit builds, checks that this layout matches the system's record offsets for every field
// read here.
static_assert(offsetof(ProcessRecord, create_time) == 32 && offsetof(ProcessRecord, user_time) == 40 &&
              offsetof(ProcessRecord, kernel_time) == 48 && offsetof(ProcessRecord, image_name) == 56 &&
              offsetof(ProcessRecord, process_id) == 80 && offsetof(ProcessRecord, working_set_size) == 144);
#endif

// A negative time clamps to 0 rather than wrapping to a huge unsigned value.
std::uint64_t to_u64(std::int64_t value) { return value < 0 ? 0 : static_cast<std::uint64_t>(value); }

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
    // Sized in 8-byte units, so 256 KiB is 32768 elements; later queries reuse the grown buffer.
    if (buffer_.empty()) buffer_.resize(kFirstBufferBytes / sizeof(std::uint64_t));
    for (int attempt = 0; attempt < 4; ++attempt) {
        const std::size_t bytes = buffer_.size() * sizeof(std::uint64_t);
        ULONG returned = 0;
        const NTSTATUS status =
            ::NtQuerySystemInformation(SystemProcessInformation, buffer_.data(), static_cast<ULONG>(bytes), &returned);
        if (status == kInfoLengthMismatch) {
            // Grows to the larger of the reported size and double the current buffer, plus slack;
            // for example 262144 bytes with 300000 returned becomes 589824 bytes, or 73729
            // elements.
            const std::size_t wanted = std::max<std::size_t>(returned, bytes * 2) + kGrowthBytes;
            buffer_.resize(wanted / sizeof(std::uint64_t) + 1);
            continue;
        }
        // Any other failing status gives up at once; after four size mismatches the query also
        // fails.
        if (status < 0) return false;
        // Never trusts a returned length beyond the buffer actually supplied.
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

    // previous_ now holds the last refresh's processes; matches are moved out of it, and whatever
    // remains at the end has exited.
    previous_.swap(tracked_);
    tracked_.clear();
    entries_.clear();
    const auto* base = reinterpret_cast<const unsigned char*>(buffer_.data());
    // Reads a record only while its whole header fits inside the bytes written.
    for (std::size_t at = 0; filled_ >= sizeof(ProcessRecord) && at <= filled_ - sizeof(ProcessRecord);) {
        const auto& record = *reinterpret_cast<const ProcessRecord*>(base + at);
        const auto pid = static_cast<std::uint32_t>(record.process_id);
        const std::uint64_t start_time = to_u64(record.create_time);
        const ProcessCpuReading reading{
            .at = now,
            .busy_seconds =
                static_cast<double>(to_u64(record.user_time) + to_u64(record.kernel_time)) / kTimeUnitsPerSecond,
            .clock_seconds = clock_seconds,
        };

        Tracked process;
        auto known = previous_.find(pid);
        // The creation time must match too, so a reused pid is treated as a new process.
        if (known != previous_.end() && known->second.start_time == start_time) {
            process = std::move(known->second);
            // A known process gets a new reading compared against its earlier ones; a new one only
            // records its first reading.
            process.cpu.update(reading, processor_count);
        } else {
            process.start_time = start_time;
            process.name = lossy_utf8(std::wstring_view(record.image_name.text ? record.image_name.text : L"",
                                                        record.image_name.length_bytes / sizeof(wchar_t)));
            process.cpu.start(reading);
        }

        ProcessEntry entry;
        entry.pid = pid;
        entry.name = process.name;
        entry.cpu_percent = process.cpu.percent();
        entry.memory_bytes = record.working_set_size;
        entry.start_time = start_time;
        entries_.push_back(std::move(entry));
        // A pid seen twice in one list keeps only its last record.
        tracked_.insert_or_assign(pid, std::move(process));

        if (record.next_entry_offset == 0) break;
        at += record.next_entry_offset;
    }
    previous_.clear();
}

} // namespace velto::platform::win
