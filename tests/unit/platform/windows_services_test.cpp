// The Windows side of the system services on the machine the tests run on:
// the calls succeed and their values are plausible or agree with each other.
#ifdef _WIN32

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <versionhelpers.h>

#include <algorithm>
#include <array>
#include <thread>

#include <gtest/gtest.h>

#include "support/machine_processors.hpp"
#include "platform/dynamic_library.hpp"
#include "platform/host.hpp"
#include "platform/os_version.hpp"
#include "platform/random.hpp"
#include "platform/system_info.hpp"
#include "platform/thread_name.hpp"
#include "platform/windows/devices.hpp"
#include "platform/windows/error_text.hpp"
#include "platform/windows/wide_text.hpp"

namespace velto::platform {
namespace {

using namespace std::chrono_literals;

void keep_busy(std::chrono::milliseconds span)
{
    // The volatile counter keeps the loop from being optimized away, so the thread really spends
    // processor time for the whole span.
    volatile std::uint64_t sink = 0;
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) sink = sink + 1;
}

// Linear search by pid; null means no listed process has it, so the test looks the entry up again
// after each refresh.
const ProcessEntry* find_process(const SystemInfo& info, std::uint32_t pid)
{
    for (const ProcessEntry& entry : info.processes())
        if (entry.pid == pid) return &entry;
    return nullptr;
}

TEST(WindowsWideText, Utf16ToAndFromUtf8)
{
    struct Case {
        std::wstring wide;
        std::optional<std::string> strict;
        std::string lossy;
    };
    // The cases cover empty text, characters inside the Basic Multilingual Plane, a surrogate
    // pair, a lone high surrogate at the end and a reversed pair; strict_utf8 refuses the unpaired
    // ones, while lossy_utf8 puts one replacement character in place of each unpaired surrogate.
    const Case cases[] = {
        {L"", "", ""},
        {L"V\u00e4lto \u20ac", "V\xc3\xa4lto \xe2\x82\xac", "V\xc3\xa4lto \xe2\x82\xac"},
        {std::wstring{wchar_t(0xD834), wchar_t(0xDD1E)}, "\xf0\x9d\x84\x9e", "\xf0\x9d\x84\x9e"},
        {std::wstring{L'a', wchar_t(0xD834)}, std::nullopt, "a\xef\xbf\xbd"},
        {std::wstring{wchar_t(0xDD1E), wchar_t(0xD834), L'b'}, std::nullopt,
         "\xef\xbf\xbd\xef\xbf\xbd"
         "b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(win::strict_utf8(c.wide), c.strict);
        EXPECT_EQ(win::lossy_utf8(c.wide), c.lossy);
        // Only text that converts strictly must come back unchanged through to_wide.
        if (c.strict) {
            EXPECT_EQ(win::to_wide(*c.strict), c.wide);
        }
    }
    // to_wide puts U+FFFD in place of an invalid byte rather than failing.
    EXPECT_EQ(win::to_wide("a\xff"
                           "b"),
              (std::wstring{L'a', wchar_t(0xFFFD), L'b'}));
    // The strict form refuses what the lossy one mends.
    for (const std::string_view bad : {"a\xff", "\xed\xa0\x80", "\xc0\xaf", "\xe2\x9c"})
        EXPECT_EQ(win::strict_wide(bad), std::nullopt) << bad;
    // Valid UTF-8 converts strictly, and a four-byte sequence becomes a surrogate pair.
    EXPECT_EQ(win::strict_wide("V\xc3\xa4lto \xf0\x9d\x84\x9e"),
              (std::wstring{L'V', L'\u00e4', L'l', L't', L'o', L' ', wchar_t(0xD834), wchar_t(0xDD1E)}));
    const wchar_t field[8] = L"eth0";
    // until_nul stops at the first NUL within the given length, so a fixed-size field yields only
    // its text.
    EXPECT_EQ(win::until_nul(field, std::size(field)), L"eth0");
}

// The system's words for a code, in both of the forms shown to the user.
TEST(WindowsErrorText, MessageWithTheCodeOrTheCodeAlone)
{
    // Dereferenced directly, so there must be a message for this code, and it must come without a
    // trailing newline.
    const std::string denied = *win::system_message(ERROR_ACCESS_DENIED);
    EXPECT_FALSE(denied.empty());
    EXPECT_NE(denied.back(), '\n');
    struct Case {
        std::string text;
        std::string expected;
    };
    constexpr DWORD kNoMessage = 0x3FFF; // no system message has this code
    // os_error_text appends the code in decimal; message_with_result_code appends it as a Win32
    // HRESULT in hex, so 5 gives 0x80070005 and 16383 (0x3FFF) gives 0x80073FFF. Without a
    // message, the first reads unknown error and the second is the hex code alone.
    const Case cases[] = {
        {win::os_error_text(ERROR_ACCESS_DENIED), denied + " (os error 5)"},
        {win::message_with_result_code(ERROR_ACCESS_DENIED), denied + " (0x80070005)"},
        {win::os_error_text(kNoMessage), "unknown error (os error 16383)"},
        {win::message_with_result_code(kNoMessage), "0x80073FFF"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(WindowsSystemInfo, MemoryAndSwapAreConsistent)
{
    SystemInfo info;
    // Memory and swap each have their own refresh, and both are refreshed before they are read.
    info.refresh_memory();
    info.refresh_swap();
    EXPECT_GT(info.memory().total_bytes, 0u);
    EXPECT_LE(info.memory().available_bytes, info.memory().total_bytes);
    EXPECT_LE(info.swap().used_bytes, info.swap().total_bytes);
}

TEST(WindowsSystemInfo, OneProcessorPerLogicalProcessorMeasuredFromTheSecondRefresh)
{
    SystemInfo info;
    info.refresh_cpu();
    ASSERT_EQ(info.processors().size(), test::machine_processor_count());
    // The first refresh gives only a baseline: no processor is measured yet.
    for (const ProcessorInfo& processor : info.processors()) EXPECT_FALSE(processor.measured);

    // After 300 ms of work on this thread, the second refresh measures every processor, each
    // between 0 and 100 and all with the same brand.
    keep_busy(300ms);
    info.refresh_cpu();
    ASSERT_EQ(info.processors().size(), test::machine_processor_count());
    float sum = 0.0f;
    for (const ProcessorInfo& processor : info.processors()) {
        EXPECT_TRUE(processor.measured);
        EXPECT_GE(processor.usage, 0.0f);
        EXPECT_LE(processor.usage, 100.0f);
        EXPECT_EQ(processor.brand, info.processors().front().brand);
        sum += processor.usage;
    }
    // This thread kept one processor busy all along.
    EXPECT_GT(sum, 0.0f);
}

// The process's usage is measured against the machine's time over at least
// 200 ms of the clock SystemInfo is given.
TEST(WindowsSystemInfo, SelfIsListedWithItsStartTimeMemoryAndUsage)
{
    auto now = std::chrono::steady_clock::now();
    SystemInfoOptions options;
    // The clock captures now by reference, so the test moves SystemInfo's time by changing now.
    options.clock = [&now] { return now; };
    SystemInfo info(std::move(options));
    info.refresh_cpu();
    info.refresh_processes();

    const auto self = static_cast<std::uint32_t>(::GetCurrentProcessId());
    const ProcessEntry* entry = find_process(info, self);
    ASSERT_NE(entry, nullptr);
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::string file_name = win::lossy_utf8(
        std::wstring_view(path, length).substr(std::wstring_view(path, length).find_last_of(L"\\/") + 1));
    EXPECT_EQ(entry->name, file_name);
    EXPECT_GT(entry->memory_bytes, 0u);
    EXPECT_EQ(entry->cpu_percent, 0.0f); // first sight

    FILETIME created{}, exited{}, kernel{}, user{};
    ASSERT_TRUE(::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user));
    // start_time is the raw FILETIME of the process's creation: its high 32 bits shifted above its
    // low 32 bits.
    EXPECT_EQ(entry->start_time, (std::uint64_t(created.dwHighDateTime) << 32) | created.dwLowDateTime);
    const std::uint64_t start_time = entry->start_time;

    // Busy, but the clock stood still: the usage is not computed again.
    keep_busy(250ms);
    // The clock has not moved, so the interval is under 200 ms and cpu_percent stays 0 despite the
    // work done.
    info.refresh_processes();
    ASSERT_NE(entry = find_process(info, self), nullptr);
    EXPECT_EQ(entry->cpu_percent, 0.0f);

    // 250 ms on the clock passes the 200 ms minimum, so the next refresh computes usage.
    now += 250ms;
    keep_busy(250ms);
    info.refresh_processes();
    ASSERT_NE(entry = find_process(info, self), nullptr);
    EXPECT_EQ(entry->start_time, start_time);
    EXPECT_GT(entry->cpu_percent, 0.0f);
    // Usage may reach 100 per processor; the extra 1 leaves room for rounding.
    EXPECT_LE(entry->cpu_percent, 100.0f * static_cast<float>(info.processors().size()) + 1.0f);

    const auto pids = [&] {
        std::vector<std::uint32_t> all;
        for (const ProcessEntry& process : info.processes()) all.push_back(process.pid);
        std::sort(all.begin(), all.end());
        return all;
    }();
    // The pids are sorted, so a duplicate would sit next to its twin, where adjacent_find finds
    // it.
    EXPECT_EQ(std::adjacent_find(pids.begin(), pids.end()), pids.end()) << "a pid listed twice";
}

// Sends `bytes` to a listener on the loopback interface and reads them back.
void send_over_loopback(std::size_t bytes)
{
    WSADATA data{};
    // Requests Winsock 2.2; it is matched by WSACleanup at the end.
    ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
    SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    // Binding to loopback with port 0 lets the system pick the port; getsockname then writes the
    // chosen port back into address for connect.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0); // port 0: a free one
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    SOCKET sender = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The connection completes against the listen backlog, so connect returns before accept is
    // called, and one thread can do both.
    ASSERT_EQ(::connect(sender, reinterpret_cast<sockaddr*>(&address), size), 0);
    SOCKET receiver = ::accept(listener, nullptr, nullptr);
    ASSERT_NE(receiver, INVALID_SOCKET);

    // The reader drains the receiving end while the sender writes, so send does not stall once the
    // socket buffers fill; it stops at the byte count, on close or on error.
    std::thread reader([receiver, bytes] {
        std::array<char, 65536> buffer{};
        std::size_t got = 0;
        while (got < bytes) {
            const int n = ::recv(receiver, buffer.data(), static_cast<int>(buffer.size()), 0);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
    });
    const std::string chunk(65536, 'v');
    // Whole 64 KiB chunks until at least `bytes` are sent: 16 chunks for 1 MiB.
    for (std::size_t sent = 0; sent < bytes; sent += chunk.size())
        ::send(sender, chunk.data(), static_cast<int>(chunk.size()), 0);
    reader.join();
    ::closesocket(sender);
    ::closesocket(receiver);
    ::closesocket(listener);
    ::WSACleanup();
}

constexpr std::uint32_t kLoopbackType = 24;

std::optional<win::InterfaceRow> loopback_row()
{
    // nullopt when the table cannot be read or no row has the loopback type; otherwise the first
    // such row.
    std::optional<std::vector<win::InterfaceRow>> rows = win::read_interface_table();
    if (!rows) return std::nullopt;
    for (const win::InterfaceRow& row : *rows)
        if (row.type == kLoopbackType) return row;
    return std::nullopt;
}

// The counters are the system's cumulative ones: traffic through the
// loopback adapter (which counts it on the machines the tests run on) shows
// on both of its counters. Loopback itself is no wired or wireless adapter.
TEST(WindowsNetwork, LoopbackCountersRiseWithTrafficAndLoopbackIsNotListed)
{
    std::optional<win::InterfaceRow> before = loopback_row();
    ASSERT_TRUE(before);
    // Sender and receiver share the loopback adapter, so 1 MiB shows as both received and sent;
    // the counters are cumulative, so other traffic can only add to the differences.
    constexpr std::size_t kBytes = 1 << 20;
    send_over_loopback(kBytes);
    std::optional<win::InterfaceRow> after = loopback_row();
    ASSERT_TRUE(after);
    EXPECT_GE(after->rx_bytes - before->rx_bytes, kBytes);
    EXPECT_GE(after->tx_bytes - before->tx_bytes, kBytes);

    // SystemInfo's listing must not include the loopback row by name.
    std::optional<std::vector<InterfaceCounters>> listed = SystemInfo().network_interfaces();
    ASSERT_TRUE(listed);
    for (const InterfaceCounters& adapter : *listed) EXPECT_NE(adapter.name, before->name);
}

// One adapter shows in the table as its card's row and as a row per filter
// stacked on it (a firewall's, a packet scheduler's), all with the same
// traffic: only the card's row is listed, so nothing is counted twice.
TEST(WindowsNetwork, OnlyNetworkCardsThatAreUpAreListed)
{
    // The interface type numbers the rows below carry.
    constexpr std::uint32_t kEthernet = 6;
    constexpr std::uint32_t kWireless = 71;
    constexpr std::uint32_t kTunnel = 131;
    struct Case {
        const char* what;
        win::InterfaceRow row;
        bool listed;
    };
    // The rows listed here are the ones that are up, marked hardware and not marked filter; every
    // other case fails at least one of these.
    const Case cases[] = {
        {"wired card", {.name = "Ethernet", .type = kEthernet, .up = true, .hardware = true}, true},
        {"wireless card", {.name = "Wi-Fi", .type = kWireless, .up = true, .hardware = true}, true},
        {"a filter on the wired card",
         {.name = "Ethernet-WFP Native MAC Layer LightWeight Filter-0000",
          .type = kEthernet,
          .up = true,
          .hardware = true,
          .filter = true},
         false},
        {"a filter on the wireless card",
         {.name = "Wi-Fi-QoS Packet Scheduler-0000", .type = kWireless, .up = true, .hardware = false, .filter = true},
         false},
        {"a software adapter over a card",
         {.name = "vEthernet (Default Switch)", .type = kEthernet, .up = true},
         false},
        {"a card that is down", {.name = "Ethernet 2", .type = kEthernet, .up = false, .hardware = true}, false},
        {"loopback", {.name = "Loopback Pseudo-Interface 1", .type = kLoopbackType, .up = true}, false},
        {"a tunnel", {.name = "Teredo Tunneling Pseudo-Interface", .type = kTunnel, .up = true}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(win::counted_interface(c.row), c.listed) << c.what;
}

TEST(WindowsVolumes, SystemDriveIsListedWithItsSpace)
{
    const std::vector<win::Volume> volumes = win::list_volumes();
    const auto system_drive = std::find_if(volumes.begin(), volumes.end(), [](const win::Volume& volume) {
        return std::find(volume.mount_paths.begin(), volume.mount_paths.end(), L"C:\\") != volume.mount_paths.end();
    });
    ASSERT_NE(system_drive, volumes.end());
    std::optional<win::VolumeSpace> space = win::volume_space(L"C:\\");
    ASSERT_TRUE(space);
    EXPECT_GT(space->total_bytes, 0u);
    EXPECT_LE(space->free_bytes, space->total_bytes);

    // One entry per volume, named by the label or else the first mount path.
    const std::vector<VolumeCounters> counters = SystemInfo().volumes();
    // The counters come in the same count and order as list_volumes, so the system drive's index
    // finds its counters.
    ASSERT_EQ(counters.size(), volumes.size());
    const std::string expected_name =
        system_drive->label.empty() ? win::lossy_utf8(system_drive->mount_paths.front()) : system_drive->label;
    EXPECT_EQ(counters[static_cast<std::size_t>(system_drive - volumes.begin())].name, expected_name);
}

TEST(WindowsServices, HostNameRandomBytesAndVersionText)
{
    std::optional<std::string> host = host_name();
    ASSERT_TRUE(host);
    EXPECT_FALSE(host->empty());

    std::array<unsigned char, 32> first{}, second{};
    // Two 32-byte draws must differ, and a zero-length request with a null buffer still succeeds.
    ASSERT_TRUE(random_bytes(first.data(), first.size()));
    ASSERT_TRUE(random_bytes(second.data(), second.size()));
    EXPECT_NE(first, second);
    EXPECT_TRUE(random_bytes(nullptr, 0));

    // A release's name, of the family this machine's product type says.
    const std::string version = os_version_text();
    EXPECT_TRUE(version.starts_with("Windows ")) << version;
    // "Server" appears in the text exactly when the system says it is a server.
    EXPECT_EQ(version.find("Server") != std::string::npos, ::IsWindowsServer() != FALSE) << version;
}

TEST(WindowsServices, ThreadNameReadsBack)
{
    using GetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    // GetThreadDescription is looked up at run time, and the test is skipped where kernel32 does
    // not export it.
    FARPROC found = ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription");
    if (!found) GTEST_SKIP() << "this system has no thread descriptions";
    auto get = reinterpret_cast<GetThreadDescriptionFunction>(reinterpret_cast<void*>(found));
    // A fresh thread takes the name, so the test's own thread keeps its name; the UTF-8 name is
    // read back through the system's UTF-16 description.
    std::thread([get] {
        set_current_thread_name("sampler-\xc3\xa9");
        PWSTR description = nullptr;
        ASSERT_GE(get(::GetCurrentThread(), &description), 0);
        EXPECT_EQ(win::lossy_utf8(description), "sampler-\xc3\xa9");
        ::LocalFree(description);
    }).join();
}

TEST(WindowsServices, LibrariesLoadByNameAndAMissingOneIsAnError)
{
    // Opening libraries must leave the thread's error mode as it found it, which is checked once
    // both opens are done.
    const UINT mode_before = ::GetThreadErrorMode();
    Result<DynamicLibrary> missing = DynamicLibrary::open("velto-no-such-library.dll");
    ASSERT_FALSE(missing);
    // The error for a missing library names the file that was asked for.
    EXPECT_NE(missing.error().full().find("velto-no-such-library.dll"), std::string::npos) << missing.error().full();

    Result<DynamicLibrary> kernel = DynamicLibrary::open("kernel32.dll");
    ASSERT_TRUE(kernel) << kernel.error().full();
    EXPECT_NE(kernel->symbol("GetTickCount64"), nullptr);
    // symbol gives null for a name the library does not export.
    EXPECT_EQ(kernel->symbol("VeltoNoSuchFunction"), nullptr);
    EXPECT_EQ(::GetThreadErrorMode(), mode_before);
}

} // namespace
} // namespace velto::platform

#endif
