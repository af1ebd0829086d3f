// The decisions behind the processor, volume and interface listings that
// only a larger or differently equipped machine than the test machine shows:
// several processor groups, volumes with the same label, removable media.
#ifdef _WIN32

#include <windows.h>

#include <map>

#include <gtest/gtest.h>

#include "platform/windows/devices.hpp"
#include "platform/windows/processor_groups.hpp"

namespace velto::platform::win {
namespace {

using namespace std::chrono_literals;

std::vector<ProcessorCounters> processors(unsigned count, std::uint64_t idle)
{
    std::vector<ProcessorCounters> list;
    for (unsigned i = 0; i < count; ++i) list.push_back({i, idle, idle * 2});
    return list;
}

// A machine with more than 64 logical processors has several groups: every
// one is read, and the processors are numbered across them.
TEST(WindowsProcessorGroups, EveryGroupIsReadAndNumberedAcrossThem)
{
    std::vector<unsigned> asked;
    const auto all = read_processor_groups(3, [&](unsigned group) -> std::optional<std::vector<ProcessorCounters>> {
        asked.push_back(group);
        return processors(group == 2 ? 8 : 64, group + 1);
    });
    ASSERT_TRUE(all);
    EXPECT_EQ(asked, (std::vector<unsigned>{0, 1, 2}));
    ASSERT_EQ(all->size(), 136u);
    for (unsigned i = 0; i < all->size(); ++i) EXPECT_EQ((*all)[i].id, i);
    EXPECT_EQ((*all)[63].idle, 1u);
    EXPECT_EQ((*all)[64].idle, 2u);
    EXPECT_EQ((*all)[135].idle, 3u);

    // A group that cannot be read leaves no reading of part of the machine.
    EXPECT_FALSE(read_processor_groups(2, [](unsigned group) -> std::optional<std::vector<ProcessorCounters>> {
        if (group == 1) return std::nullopt;
        return processors(64, 1);
    }));
    EXPECT_FALSE(read_processor_groups(1, [](unsigned) { return std::optional(std::vector<ProcessorCounters>{}); }));
}

Volume volume(std::string label, std::wstring mount_path)
{
    Volume mounted;
    mounted.label = std::move(label);
    mounted.mount_paths = {std::move(mount_path)};
    return mounted;
}

TEST(WindowsVolumes, NoTwoVolumesShareAName)
{
    struct Case {
        const char* what;
        std::vector<Volume> volumes;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"labels", {volume("System", L"C:\\"), volume("Data", L"D:\\")}, {"System", "Data"}},
        {"no label", {volume("", L"C:\\"), volume("", L"D:\\")}, {"C:\\", "D:\\"}},
        {"one label twice",
         {volume("System", L"C:\\"), volume("Data", L"D:\\"), volume("Data", L"E:\\")},
         {"System", "Data (D:\\)", "Data (E:\\)"}},
        {"mounted in a folder",
         {volume("Backup", L"C:\\mnt\\b\\"), volume("Backup", L"F:\\")},
         {"Backup (C:\\mnt\\b\\)", "Backup (F:\\)"}},
    };
    for (const Case& c : cases) EXPECT_EQ(volume_names(c.volumes), c.names) << c.what;
}

// A removable volume's medium is asked again only once its last answer is
// old; a fixed one at every listing.
TEST(WindowsVolumes, RemovableMediaAreNotAskedAtEveryListing)
{
    std::map<std::wstring, int> asked;
    std::optional<std::string> card_label; // no card in the reader yet
    VolumeList list(VolumeSource{
        .volume_names =
            [] {
                return std::vector<std::wstring>{L"fixed", L"reader"};
            },
        .mount_paths =
            [](const std::wstring& name) { return std::vector<std::wstring>{name == L"fixed" ? L"C:\\" : L"E:\\"}; },
        .drive_type =
            [](const std::wstring& path) {
                return path == L"C:\\" ? unsigned{DRIVE_FIXED} : unsigned{DRIVE_REMOVABLE};
            },
        .label = [&](const std::wstring& name) -> std::optional<std::string> {
            ++asked[name];
            return name == L"fixed" ? std::optional<std::string>("System") : card_label;
        },
    });
    const auto start = std::chrono::steady_clock::time_point{} + 1h;
    EXPECT_EQ(list.list(start).size(), 1u) << "a reader without a card is no volume";
    card_label = "Camera";
    EXPECT_EQ(list.list(start + 1s).size(), 1u) << "its last answer stands for now";
    EXPECT_EQ(list.list(start + kRemovableMediumRecheck - 1s).size(), 1u);
    EXPECT_EQ(asked[L"reader"], 1);
    EXPECT_EQ(asked[L"fixed"], 3);

    const std::vector<Volume> later = list.list(start + kRemovableMediumRecheck);
    EXPECT_EQ(asked[L"reader"], 2);
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later[1].label, "Camera");
    EXPECT_TRUE(later[1].removable);
    EXPECT_EQ(later[1].device, L"reader");
    (void)list.list(start + kRemovableMediumRecheck + 1s);
    EXPECT_EQ(asked[L"reader"], 2);
}

} // namespace
} // namespace velto::platform::win

#endif
