// The example plugin printed in the desktop program's manual, taken from the
// manual itself: installed with `velto-tui plugins add` and polled by the
// plugin host like any other plugin, so the manual cannot drift from the
// protocol the host speaks. The example is a shell script, run by a Linux
// shell: Linux only.
#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include <filesystem>
#include <string>

#include "data/processes.hpp"
#include "plugin/manager.hpp"
#include "plugin/process.hpp"
#include "plugin/protocol.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"
#include "support/user_folders.hpp"

namespace velto {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::StartsWith;

std::string replace_all(std::string text, std::string_view from, std::string_view to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The text of <code id="example-plugin">, its character references resolved.
std::string manual_example_plugin()
{
    const auto manual = std::filesystem::path(VELTO_TEST_SOURCE_DIR) / ".." / "gui" / "manual" / "manual.html";
    const std::string html = test::read_text(manual);
    const std::string open = "<code id=\"example-plugin\">";
    const std::size_t begin = html.find(open);
    const std::size_t end = html.find("</code>", begin);
    if (begin == std::string::npos || end == std::string::npos) return {};
    std::string code = html.substr(begin + open.size(), end - begin - open.size());
    for (const auto& [entity, character] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}})
        code = replace_all(code, entity, character);
    return replace_all(code, "&amp;", "&");
}

TEST(ManualExamplePlugin, InstallsWithItsManifestAndAnswersThePluginHost)
{
    const std::string source = manual_example_plugin();
    ASSERT_THAT(source, StartsWith("#!/bin/sh\n"));
    const test::TempDir home;
    const auto script = home.write("downloads/velto-loadavg", source);
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);

    test::ProgramOptions options;
    options.env[test::kRoamingFolderVariable] = home.path().string();
    options.env[test::kProfileFolderVariable] = home.path().string();
    // The install's probe waits 2.5 s for the manifest, which a busy machine
    // can take to start a shell and its three helpers: then the plugin is
    // installed under its file name. Such an install is undone and tried again;
    // a script that never answers in time fails every try.
    test::ProgramRun added;
    for (int attempt = 0; attempt < 3; ++attempt) {
        added = test::run_program(test::bin_path("velto-tui"), {"plugins", "add", script.string()}, options);
        ASSERT_EQ(added.exit_code, 0) << added.err;
        if (!added.out.starts_with("\u2713 installed velto-loadavg ")) break;
        const auto removed =
            test::run_program(test::bin_path("velto-tui"), {"plugins", "remove", "velto-loadavg"}, options);
        ASSERT_EQ(removed.exit_code, 0) << removed.err;
    }
    EXPECT_THAT(added.out, StartsWith("\u2713 installed loadavg v1.0.0\n"));

    PluginConfig config;
    config.name = "loadavg";
    config.command = "velto-loadavg";
    config.timeout_ms = 30000; // generous: the machine may be busy
    auto plugins = build_plugin_processes({config});
    ASSERT_EQ(plugins.size(), 1u);
    PluginProcess& plugin = plugins.front();
    spawn_plugin(plugin, home.path() / "velto" / "plugins", system_plugin_clock());
    ASSERT_TRUE(plugin.child) << "the installed copy did not start";

    PollRequest request;
    request.timestamp_ms = 1718000000000;
    request.processes = {
        {4242, "nvim", std::nullopt}, {7, "bash", 1024}, {4243, "vim", std::nullopt}, {4244, "gvim", std::nullopt}};
    for (int poll = 0; poll < 2; ++poll) {
        const Status polled = poll_plugin(plugin, encode_poll_request(request), system_plugin_clock());
        ASSERT_TRUE(polled.ok()) << polled.error().full();
    }
    EXPECT_EQ(plugin.state, PluginState::Running);
    ASSERT_TRUE(plugin.manifest);
    EXPECT_EQ(plugin.manifest->name, "loadavg");
    ASSERT_TRUE(plugin.last_response);
    const PollResponse& reply = *plugin.last_response;
    ASSERT_EQ(reply.panels.size(), 1u);
    EXPECT_EQ(reply.panels[0].id, "load");
    EXPECT_THAT(reply.panels[0].content, ElementsAre(Field(&PanelEntry::key, "1 min"), Field(&PanelEntry::key, "5 min"),
                                                     Field(&PanelEntry::key, "15 min")));
    ASSERT_EQ(reply.metrics.size(), 1u);
    EXPECT_EQ(reply.metrics[0].id, "load1");
    EXPECT_GE(reply.metrics[0].value, 0.0);
    // The manual promises the DEV filter lists every Vim editor: each is
    // noted as a developer tool, which the merge gives a process that the
    // classifier left uncategorised.
    const ProcessAnnotation nvim{4242, "editor", "dev", std::nullopt};
    const ProcessAnnotation vim{4243, "editor", "dev", std::nullopt};
    EXPECT_THAT(reply.process_annotations, ElementsAre(nvim, vim));
    std::vector<ProcessStats> listed(1);
    listed[0].pid = 4242;
    listed[0].name = "nvim";
    classify_process(listed[0], AiConfig{}, CategoriesConfig{}, {}, false);
    ASSERT_EQ(listed[0].category, ProcessCategory::None);
    merge_plugin_annotations({PluginStatus{"loadavg", "loadavg", reply, PluginState::Running}}, listed);
    EXPECT_EQ(listed[0].category, ProcessCategory::Dev);
    EXPECT_FALSE(listed[0].is_ai_workload);
}

} // namespace
} // namespace velto
