// Windows children: the pipes with their deadlines, the end of a child and of
// its stream, and the job that takes the child's own children along.
#ifdef _WIN32
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "platform/windows/child_pipe.hpp"
#include "support/temp_dir.hpp"
#include "unit/plugin/plugin_test_support.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

platform::ChildProcess start_fake(const std::vector<std::string>& args)
{
    auto child = platform::ChildProcess::spawn(test::fake_plugin_path(), args);
    if (!child) throw std::runtime_error(child.error().full());
    return std::move(child).value();
}

std::string read_line(platform::ChildProcess& child, Clock::duration limit)
{
    std::string text;
    const auto deadline = Clock::now() + limit;
    char buffer[256];
    while (text.find('\n') == std::string::npos) {
        const auto got = child.read_output(buffer, sizeof buffer, deadline);
        if (got.kind != platform::ReadResult::Kind::Data) break;
        text.append(buffer, got.size);
    }
    return text;
}

TEST(WindowsChildProcess, AnswersThroughThePipesThenEndsItsStreamAndItself)
{
    // Blanks and quotes in the arguments arrive as they were given.
    platform::ChildProcess child = start_fake({"answer", "--name", "two \"words\""});
    const auto written = child.write_input("{\"poll\":1}\n", Clock::now() + 5s);
    EXPECT_EQ(written.kind, platform::WriteResult::Kind::Done);
    EXPECT_EQ(read_line(child, 10s),
              "{\"status\":\"poll #1\",\"manifest\":{\"name\":\"two \\\"words\\\"\",\"version\":\"\","
              "\"description\":\"\",\"author\":\"\"}}\n");

    child.close_stdin();
    EXPECT_FALSE(child.has_stdin());
    EXPECT_TRUE(child.wait_for_exit(10s));
    EXPECT_FALSE(child.is_running());
    char buffer[16];
    EXPECT_EQ(child.read_output(buffer, sizeof buffer, Clock::now() + 5s).kind, platform::ReadResult::Kind::End);
    EXPECT_EQ(child.write_input("x", Clock::now() + 1s).kind, platform::WriteResult::Kind::Closed);
}

TEST(WindowsChildProcess, ReadsAndWritesWaitNoLongerThanTheirDeadline)
{
    platform::ChildProcess silent = start_fake({"silent"});
    char buffer[16];
    const auto started = Clock::now();
    EXPECT_EQ(silent.read_output(buffer, sizeof buffer, started + 300ms).kind, platform::ReadResult::Kind::TimedOut);
    const auto waited = Clock::now() - started;
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 3s);
    // A deadline already passed only looks at what is there.
    EXPECT_EQ(silent.read_output(buffer, sizeof buffer, Clock::now()).kind, platform::ReadResult::Kind::TimedOut);
    EXPECT_TRUE(silent.is_running());

    // A child that never reads: the pipe takes its buffer's worth, no more.
    platform::ChildProcess deaf = start_fake({"deaf"});
    const std::string flood(4 << 20, 'x');
    const auto write_started = Clock::now();
    const auto written = deaf.write_input(flood, write_started + 300ms);
    EXPECT_EQ(written.kind, platform::WriteResult::Kind::TimedOut);
    EXPECT_LT(written.written, flood.size());
    EXPECT_LT(Clock::now() - write_started, 3s);
}

TEST(WindowsChildProcess, AChildThatExitsIsReportedAndItsPipeRefusesWrites)
{
    platform::ChildProcess child = start_fake({"exit"});
    EXPECT_TRUE(child.wait_for_exit(10s));
    char buffer[16];
    EXPECT_EQ(child.read_output(buffer, sizeof buffer, Clock::now() + 5s).kind, platform::ReadResult::Kind::End);
    const auto written = child.write_input("{\"poll\":1}\n", Clock::now() + 5s);
    EXPECT_EQ(written.kind, platform::WriteResult::Kind::Failed);
    EXPECT_NE(written.error, 0);
}

// The fake plugin's helper is a second process it starts itself: ending the
// child, either way, ends the helper too, and the stream the helper held
// open ends with them.
TEST(WindowsChildProcess, EndingAChildEndsTheProcessesItStarted)
{
    for (const bool by_destructor : {false, true}) {
        SCOPED_TRACE(by_destructor ? "destroyed" : "terminated");
        test::TempDir pids;
        std::optional<platform::ChildProcess> child = start_fake({"fork-helper", "--pid-dir", pids.path().string()});
        std::vector<int> started;
        for (int i = 0; i < 1000 && started.size() < 2; ++i) {
            std::this_thread::sleep_for(10ms);
            started = test::live_recorded_pids(pids.path());
        }
        ASSERT_EQ(started.size(), 2u) << "the helper never started";

        if (by_destructor) {
            child.reset();
        } else {
            child->terminate_and_reap();
            char buffer[16];
            EXPECT_EQ(child->read_output(buffer, sizeof buffer, Clock::now() + 5s).kind,
                      platform::ReadResult::Kind::End);
        }
        for (const int pid : started) EXPECT_TRUE(test::wait_until_ended(pid)) << pid;
    }
}

TEST(WindowsChildProcess, NamesWhyAProgramCannotStart)
{
    for (const std::string& program : {std::string("velto-no-such-program"), std::string()}) {
        auto child = platform::ChildProcess::spawn(program, {});
        ASSERT_FALSE(child.ok()) << program;
        EXPECT_EQ(child.error().full(), system_error_text(2)) << program; // the file is not found
    }
}

// A program is started from the file named, or from one found in PATH's
// folders: never from the current folder or this program's own folder
// (where the fake plugin sits beside the tests), never a batch file.
TEST(WindowsChildProcess, StartsOnlyTheFileNamedOrOneFoundOnPath)
{
    // As PATH names folders: from a drive's root.
    const std::filesystem::path bin = std::filesystem::absolute(test::fake_plugin_path()).parent_path();
    test::TempDir elsewhere;
    {
        const test::ScopedEnv path("PATH", bin.string());
        auto on_path = platform::ChildProcess::spawn("velto-fake-plugin", {"answer"});
        EXPECT_TRUE(on_path.ok()) << on_path.error().full();
    }
    const test::ScopedEnv path("PATH", elsewhere.path().string());
    auto beside_us = platform::ChildProcess::spawn("velto-fake-plugin", {"answer"});
    ASSERT_FALSE(beside_us.ok()) << "started from this program's folder";
    EXPECT_EQ(beside_us.error().full(), system_error_text(2));

    test::TempDir planted;
    std::filesystem::copy_file(test::fake_plugin_path(), planted / "velto-planted.exe");
    {
        const test::ScopedCwd cwd(planted.path());
        for (const char* program : {"velto-planted", "velto-planted.exe"}) {
            auto from_cwd = platform::ChildProcess::spawn(program, {"answer"});
            ASSERT_FALSE(from_cwd.ok()) << program << " started from the current folder";
            EXPECT_EQ(from_cwd.error().full(), system_error_text(2));
        }
    }

    const std::filesystem::path batch = elsewhere.write("gauge.cmd", "@echo {}\r\n");
    for (const std::string& program : {batch.string(), std::string("gauge")}) {
        auto refused = platform::ChildProcess::spawn(program, {"a&b"});
        ASSERT_FALSE(refused.ok()) << program << " started";
        EXPECT_NE(refused.error().full().find("batch file"), std::string::npos) << refused.error().full();
        EXPECT_NE(refused.error().full().find(batch.string()), std::string::npos) << refused.error().full();
    }
}

// The token's user, for comparing with an access list's entries.
std::vector<unsigned char> own_user()
{
    HANDLE token = nullptr;
    EXPECT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    EXPECT_TRUE(::GetTokenInformation(token, TokenUser, user.data(), size, &size));
    ::CloseHandle(token);
    return user;
}

// The access list: one entry, allowing this user, and nothing inherited.
void expect_own_user_only(PSECURITY_DESCRIPTOR descriptor)
{
    BOOL present = FALSE;
    BOOL defaulted = TRUE;
    PACL acl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted));
    ASSERT_TRUE(present);
    ASSERT_NE(acl, nullptr); // a null list would let everyone in
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED);
    ASSERT_EQ(acl->AceCount, 1);
    void* entry = nullptr;
    ASSERT_TRUE(::GetAce(acl, 0, &entry));
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    std::vector<unsigned char> user = own_user();
    EXPECT_TRUE(
        ::EqualSid(const_cast<DWORD*>(&allowed->SidStart), reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid));
}

TEST(WindowsChildPipe, OpenToThisUserAloneUnderANameNoOneCanGuess)
{
    const std::optional<std::wstring> first = platform::win::random_pipe_name();
    const std::optional<std::wstring> second = platform::win::random_pipe_name();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    const std::wstring prefix = L"\\\\.\\pipe\\velto-";
    for (const std::wstring& name : {*first, *second}) {
        ASSERT_EQ(name.substr(0, prefix.size()), prefix);
        EXPECT_EQ(name.size(), prefix.size() + 32); // 128 random bits
        EXPECT_EQ(name.find_first_not_of(L"0123456789abcdef", prefix.size()), std::wstring::npos);
    }

    for (const bool child_reads : {true, false}) {
        const platform::win::ChildPipeModes modes = platform::win::child_pipe_modes(child_reads);
        EXPECT_EQ(modes.open_mode & (PIPE_ACCESS_INBOUND | PIPE_ACCESS_OUTBOUND),
                  child_reads ? static_cast<DWORD>(PIPE_ACCESS_OUTBOUND) : static_cast<DWORD>(PIPE_ACCESS_INBOUND));
        EXPECT_TRUE(modes.open_mode & FILE_FLAG_FIRST_PIPE_INSTANCE);
        EXPECT_TRUE(modes.open_mode & FILE_FLAG_OVERLAPPED);
        EXPECT_TRUE(modes.pipe_mode & PIPE_REJECT_REMOTE_CLIENTS);
    }

    platform::win::OwnUserOnlySecurity security;
    ASSERT_EQ(security.build(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_FALSE(security.attributes()->bInheritHandle);
    expect_own_user_only(security.attributes()->lpSecurityDescriptor);

    // Once open, the pipe takes no one else: neither a second client nor a
    // second server of the same name.
    platform::win::PipePair pipe;
    ASSERT_EQ(platform::win::open_child_pipe(pipe, true, *first), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE intruder = ::CreateFileW(first->c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(intruder, INVALID_HANDLE_VALUE);
    if (intruder != INVALID_HANDLE_VALUE) ::CloseHandle(intruder);
    const platform::win::ChildPipeModes modes = platform::win::child_pipe_modes(true);
    HANDLE impostor =
        ::CreateNamedPipeW(first->c_str(), modes.open_mode & ~static_cast<DWORD>(FILE_FLAG_FIRST_PIPE_INSTANCE),
                           modes.pipe_mode, PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr);
    EXPECT_EQ(impostor, INVALID_HANDLE_VALUE);
    if (impostor != INVALID_HANDLE_VALUE) ::CloseHandle(impostor);
}

// A wait that fails or ends early leaves the read or write running: its
// buffer is still the system's, and the next read waits for the same one.
TEST(WindowsChildPipe, OnlyTheOperationItselfSaysItIsOver)
{
    using platform::win::PendingIo;
    struct Case {
        DWORD wait;
        bool completed;
        PendingIo step;
    };
    const Case cases[] = {
        {WAIT_OBJECT_0, true, PendingIo::Finished},  {WAIT_TIMEOUT, false, PendingIo::Running},
        {WAIT_FAILED, false, PendingIo::WaitFailed}, {WAIT_FAILED, true, PendingIo::Finished},
        {WAIT_TIMEOUT, true, PendingIo::Finished},   {WAIT_OBJECT_0, false, PendingIo::Running},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.wait) + (c.completed ? " completed" : " running"));
        EXPECT_EQ(platform::win::after_wait(c.wait, c.completed), c.step);
    }
}

TEST(WindowsChildProcess, KnowsWhichProcessesExist)
{
    EXPECT_TRUE(platform::process_exists(platform::current_process_id()));
    EXPECT_FALSE(platform::process_exists(0));
    EXPECT_FALSE(platform::process_exists(-1));
}

} // namespace
} // namespace velto
#endif
