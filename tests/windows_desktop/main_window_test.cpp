// The window `main` made in this process against the web view's stand-in:
// what it does while it is being made.

// Before the system's headers: <objbase.h> defines `interface` as a word of
// its own, which the core's records use as a name.
#include "shared/app_state.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "bridge/bridge.hpp"
#include "bridge/commands.hpp"
#include "desktop_session.hpp"
#include "shared/app_context.hpp"
#include "shared/embedded_assets.hpp"
#include "win32/win32_window.hpp"
#include "window/link_rule.hpp"
#include "window/navigation.hpp"
#include "window/page_server.hpp"

namespace velto::test::windesk {
namespace {

using gui::win32::WebViewLoader;
using gui::win32::Win32MainWindow;

// Runs posted work on the next turn of this thread's messages.
class ThisThreadDesktop final : public gui::Desktop {
public:
    void post_to_main(std::function<void()> work) override { pending.push_back(std::move(work)); }
    void post_to_main_after(std::chrono::milliseconds, std::function<void()>) override { std::abort(); }
    gui::MainWindow& create_main_window(gui::MainWindowSpec) override { std::abort(); }
    Result<std::unique_ptr<gui::TrayIcon>> install_tray(gui::TrayHandlers) override { return Error("no tray"); }
    void quit() override {}
    void open_uri(const std::string&, std::function<void(Status)> done) override { done({}); }
    void open_file(const std::filesystem::path&, const std::string&, std::function<void(Status)> done) override
    {
        done({});
    }
    Result<std::filesystem::path> resource_dir() override { return Error("none"); }
    std::filesystem::path downloads_dir() override { return {}; }
    void pick_file(std::string, std::function<void(Result<std::optional<std::string>>)> done) override
    {
        done(std::optional<std::string>());
    }
    std::vector<std::function<void()>> pending;
};

class NoShell final : public gui::Shell {
public:
    void show_main_window() override {}
    void toggle_main_window() override {}
    void quit_app() override {}
    void open_link(const std::string&, std::function<void(Status)> done) override { done({}); }
    void open_file(const std::filesystem::path&, const std::string&, std::function<void(Status)> done) override
    {
        done({});
    }
    Result<std::filesystem::path> resource_dir() override { return Error("none"); }
    std::filesystem::path downloads_dir() override { return {}; }
    void pick_plugin_file(std::function<void(Result<std::optional<std::string>>)> done) override
    {
        done(std::optional<std::string>());
    }
    void update_tray(const Snapshot&, const UserSettings&) override {}
    void set_tray_enabled(bool) override {}
    void run_later(std::chrono::milliseconds, std::function<void()>) override { std::abort(); }
};

class Inline final : public gui::Executor {
public:
    Status post(std::function<void()> work) override
    {
        work();
        return {};
    }
};

// What a window is made from, with the program's own context and page.
struct WindowParts {
    WindowParts()
        : context(gui::build_app_context().value()), state{std::make_shared<gui::Guarded<Snapshot>>(Snapshot{}),
                                                           Config{},
                                                           std::make_shared<gui::Guarded<UserSettings>>(UserSettings{}),
                                                           TelemetryClient{}},
          commands{state, shell, executor, executor, executor, {}},
          bridge(commands, context.bridge_global, std::string(gui::kPageOrigin)), links(context.link_open_pattern),
          server(context, gui::assets::page, [] { return std::uint64_t{7}; })
    {}
    gui::MainWindowSpec spec() { return {context, server, bridge, links, std::nullopt, {}}; }

    gui::AppContext context;
    NoShell shell;
    Inline executor;
    gui::AppState state;
    gui::CommandContext commands;
    gui::Bridge bridge;
    gui::LinkRule links;
    gui::PageServer server;
    ThisThreadDesktop desktop;
};

TEST(MainWindow, TheEventsOfItsOwnMakingFindNoHostYetWhateverTheMemoryHeldBefore)
{
    ProgramFolder folder(Loader::standin);
    auto loaded = WebViewLoader::load(folder.path());
    auto* loader = std::get_if<std::unique_ptr<WebViewLoader>>(&loaded);
    ASSERT_TRUE(loader != nullptr);
    WindowParts parts;

    // The window is made where a pointer to a zeroed block lay, so that a
    // host used before it was made writes where the test can see it (a fault
    // in a window's handler does not end the process: the system goes on).
    alignas(gui::win32::WebHost) std::byte stale_host[sizeof(gui::win32::WebHost)] = {};
    const void* stale = stale_host;
    alignas(Win32MainWindow) std::byte storage[sizeof(Win32MainWindow)];
    for (std::size_t at = 0; at + sizeof stale <= sizeof storage; at += sizeof stale)
        std::memcpy(storage + at, &stale, sizeof stale);
    auto* window = new (storage) Win32MainWindow(**loader, parts.desktop, parts.spec(), {});
    EXPECT_TRUE(::IsWindowVisible(window->handle()));
    EXPECT_TRUE(std::all_of(std::begin(stale_host), std::end(stale_host), [](std::byte b) {
        return b == std::byte{0};
    })) << "the window's events reached a host not made yet";
    EXPECT_TRUE(pump_until([&] {
        return logged(standin_log(folder.path()), "document\tvelto://localhost/index.html");
    })) << ::testing::PrintToString(standin_log(folder.path()));
    window->~Win32MainWindow();
}

} // namespace
} // namespace velto::test::windesk
