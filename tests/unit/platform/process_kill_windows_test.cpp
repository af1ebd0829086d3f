// Ending processes on Windows: a started child is killed once its creation
// time and name match the row; everything unsafe is refused.
#ifdef _WIN32
#include <chrono>
#include <string>

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/process_kill.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/wide_text.hpp"
#include "unit/plugin/plugin_test_support.hpp"
#include "support/sleeping_child.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using platform::KillFailure;
using platform::ProcessIdentity;

// The system's code for a pid that names no process, as a result code.
constexpr const char* kNoSuchProcess = "(0x80070057)";

// True when text finishes with tail. The size check comes first so that text.size() - tail.size()
// cannot wrap around when text is shorter than tail.
bool ends_with(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Pairs the spawned child with its identity as sampled from the process list, so kills are aimed
// at what the list reports rather than at what spawn returned.
struct StartedChild {
    platform::ChildProcess process;
    ProcessIdentity identity; // as the process list shows it
};

// Throws if the spawn fails or the row never appears, and the test framework reports the exception
// as a failure of the calling test.
StartedChild start_deaf_child()
{
    auto child = platform::ChildProcess::spawn(test::fake_plugin_path(), {"deaf"});
    if (!child) throw std::runtime_error(child.error().full());
    auto entry = test::sampled_entry(static_cast<std::uint32_t>(child->pid()), "velto-fake-plugin.exe");
    if (!entry) throw std::runtime_error("the child never showed up in the process list");
    // The identity copies pid, name and start time from the sampled row, not from the child
    // object.
    return {std::move(child).value(), {entry->pid, entry->name, entry->start_time}};
}

TEST(WindowsProcessKill, EndsTheChildTheProcessListNamed)
{
    StartedChild child = start_deaf_child();
    // A zero start time would wrap the "earlier start" case below (start - 1) around to the
    // largest value, so it is ruled out first.
    ASSERT_NE(child.identity.start_time, 0u);

    const std::uint64_t start = child.identity.start_time;
    const std::uint32_t pid = child.identity.pid;
    struct Case {
        const char* what;
        ProcessIdentity target;
    };
    // Each identity keeps the pid and differs by a single tick of start time or by name. Every one
    // must be taken as the pid having been reused, never as leave to kill.
    const Case others[] = {
        {"earlier start", {pid, child.identity.name, start - 1}},
        {"later start", {pid, child.identity.name, start + 1}},
        {"other name", {pid, "velto-other.exe", start}},
    };
    for (const Case& c : others) {
        SCOPED_TRACE(c.what);
        const auto failure = platform::terminate_process(c.target);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->stage, KillFailure::Stage::Ended);
        EXPECT_EQ(failure->reason, "PID " + std::to_string(pid) + " now belongs to another process");
    }
    // None of the mismatched attempts touched the child.
    EXPECT_TRUE(child.process.is_running());

    // The exact identity is the only one that ends it.
    const auto failure = platform::terminate_process(child.identity);
    ASSERT_FALSE(failure.has_value()) << failure->reason;
    EXPECT_TRUE(child.process.wait_for_exit(20s));

    // Gone now, also while a handle of ours may still hold its record.
    const auto again = platform::terminate_process(child.identity);
    // The pid now names no process, so the second attempt fails at stage Ended with the system's
    // no-such-process code at the end of its reason.
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->stage, KillFailure::Stage::Ended);
    EXPECT_TRUE(ends_with(again->reason, kNoSuchProcess)) << again->reason;
}

TEST(WindowsProcessKill, NeverEndsItselfOrAnImpossiblePid)
{
    // Sampled with no expected name, this finds the test program's own row.
    auto self = test::sampled_entry(static_cast<std::uint32_t>(platform::current_process_id()));
    ASSERT_TRUE(self.has_value());
    // A fully matching identity for the program itself is still refused, at stage Refused rather
    // than Open.
    const auto itself = platform::terminate_process({self->pid, self->name, self->start_time});
    ASSERT_TRUE(itself.has_value());
    EXPECT_EQ(itself->stage, KillFailure::Stage::Refused);
    EXPECT_EQ(itself->reason, platform::kOwnProcessRefusal);

    // Pid 0 and UINT32_MAX fail when opened, with the same no-such-process code.
    for (const std::uint32_t pid : {0u, UINT32_MAX}) {
        SCOPED_TRACE(pid);
        const auto failure = platform::terminate_process({pid, "x.exe", 0});
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->stage, KillFailure::Stage::Open);
        EXPECT_TRUE(ends_with(failure->reason, kNoSuchProcess)) << failure->reason;
    }
}

// A process this program started itself, not as a plugin: one of its
// helpers, refused as it is; a plugin's process is the user's to end.
TEST(WindowsProcessKill, RefusesItsOwnHelpersButNotPluginProcesses)
{
    // The path is quoted so a space in it stays one argument. CreateProcessW may write into the
    // command line, hence the writable buffer from line.data().
    std::wstring line = L"\"" + platform::win::to_wide(test::fake_plugin_path()) + L"\" deaf";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    ASSERT_TRUE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                                 &startup, &started));
    // The handles are closed when the test leaves scope.
    const platform::win::Handle helper(started.hProcess);
    const platform::win::Handle thread(started.hThread);
    auto helper_row = test::sampled_entry(started.dwProcessId, "velto-fake-plugin.exe");
    StartedChild plugin = start_deaf_child();
    auto self = test::sampled_entry(static_cast<std::uint32_t>(platform::current_process_id()));
    ASSERT_TRUE(helper_row && self);

    // The plugin, the helper started directly with CreateProcessW, and the program itself with a
    // start time of 0. Only the helper and the program come back, in list order, so the zero start
    // time does not stop the program's own row from being refused.
    const ProcessIdentity listed[] = {
        plugin.identity, {helper_row->pid, helper_row->name, helper_row->start_time}, {self->pid, self->name, 0}};
    EXPECT_EQ(platform::refused_pids(listed), (std::vector<std::uint32_t>{helper_row->pid, self->pid}));

    const auto refused = platform::terminate_process({helper_row->pid, helper_row->name, helper_row->start_time});
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->stage, KillFailure::Stage::Refused);
    EXPECT_EQ(refused->reason, platform::kOwnProcessRefusal);
    // A zero-length wait returning WAIT_TIMEOUT means the helper is still running after the
    // refusal; the next line ends it by hand.
    EXPECT_EQ(::WaitForSingleObject(helper.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the helper still runs";
    ::TerminateProcess(helper.get(), 1);

    // A process started through ChildProcess::spawn is not refused and ends normally.
    const auto failure = platform::terminate_process(plugin.identity);
    EXPECT_FALSE(failure.has_value()) << failure->reason;
    EXPECT_TRUE(plugin.process.wait_for_exit(20s));
}

} // namespace
} // namespace velto
#endif
