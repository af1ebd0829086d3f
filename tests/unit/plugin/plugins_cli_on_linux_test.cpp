// `velto-tui plugins ...` against what only Linux has: a fifo in the
// registry's place, a registry kept behind a link with its permission bits,
// arguments that are not UTF-8.
#include <gtest/gtest.h>

#include "plugin/store.hpp"
#include "plugins_cli_fixture.hpp"
#include "support/fifo.hpp"

namespace velto {
namespace {

using test::PluginsCommand;

TEST_P(PluginsCommand, AFifoInTheRegistrysPlaceFailsPromptly)
{
    std::filesystem::create_directories(registry().parent_path());
    ASSERT_TRUE(test::make_fifo(registry()));
    test::ProgramRun from_fifo;
    EXPECT_TRUE(test::returns_within(registry(), [&] { from_fifo = run({"list"}); }));
    expect_output(from_fifo, 1, "", "error: read " + registry().string() + ": not a regular file\n");
    std::filesystem::remove(registry());
}

TEST_P(PluginsCommand, RewritingARegistryKeptBehindALinkKeepsTheLinkAndItsMode)
{
    ManagedPluginEntry entry{"gauge", "gauge.bin", {}, true, 2000, "", "", ""};
    const auto kept = home.path() / "dotfiles/plugins.toml";
    std::filesystem::create_directories(kept.parent_path());
    ASSERT_TRUE(save_plugins_toml(kept, {entry}).ok());
    std::filesystem::permissions(kept, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::create_directories(registry().parent_path());
    std::filesystem::create_symlink("../dotfiles/plugins.toml", registry());

    expect_output(run({"disable", "gauge"}), 0, "\u2713 disabled gauge\n");
    EXPECT_TRUE(std::filesystem::is_symlink(registry()));
    EXPECT_FALSE((*load_managed_plugins(kept))[0].enabled);
    EXPECT_EQ(std::filesystem::status(kept).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Arguments the registry cannot hold are refused before anything is copied.
// A Windows command line is UTF-16, which the program turns into valid UTF-8
// whatever it holds: only here can such an argument arrive.
TEST_P(PluginsCommand, FailedAddLeavesThePluginsFolderAsItWas)
{
    expect_output(add("stub.bin", {"exit", "\xff"}), 1, "", "error: serialize plugins.toml: args is not valid UTF-8\n");
    EXPECT_EQ(test::list_names(plugins_dir()), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(registry()));
}

} // namespace
} // namespace velto
