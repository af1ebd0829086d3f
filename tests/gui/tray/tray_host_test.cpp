// The tray icon as a tray host sees it: this program plays the host on a
// private session bus (the watcher that items register with), installs the
// real icon and reads it back through the protocol, with a GTK main loop
// running as in the desktop program.

#include <gtest/gtest.h>

#include <atomic>
#include <cairo.h>
#include <chrono>
#include <filesystem>
#include <functional>
#include <gtk/gtk.h>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/tray_host.hpp"
#include "gtk/gtk_tray.hpp"

namespace velto::gui::gtk {
namespace {

using test::ItemAddress;
using test::TrayHost;

using namespace std::chrono_literals;

constexpr auto kPatience = 30s;
// Runs `body` on another thread while this one turns the GTK main loop, as the
// desktop program's would: the icon answers the host from the main loop.
void with_main_loop(const std::function<void()>& body)
{
    std::atomic<bool> done = false;
    std::thread worker([&] {
        body();
        done = true;
        g_main_context_wakeup(nullptr);
    });
    while (!done) g_main_context_iteration(nullptr, TRUE);
    worker.join();
}

bool eventually(const std::function<bool()>& condition)
{
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TrayPicture read_png(const std::filesystem::path& file)
{
    TrayPicture picture;
    cairo_surface_t* surface = cairo_image_surface_create_from_png(file.c_str());
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS && cairo_image_surface_get_width(surface) == 32 &&
        cairo_image_surface_get_height(surface) == 32) {
        const unsigned char* data = cairo_image_surface_get_data(surface);
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                const std::uint32_t word =
                    reinterpret_cast<const std::uint32_t*>(data + y * cairo_image_surface_get_stride(surface))[x];
                picture.rgba.insert(picture.rgba.end(), {std::uint8_t(word >> 16), std::uint8_t(word >> 8),
                                                         std::uint8_t(word), std::uint8_t(word >> 24)});
            }
        }
    }
    cairo_surface_destroy(surface);
    return picture;
}

// PNG keeps straight alpha, so a channel may come back one off.
void expect_same_picture(const TrayPicture& got, const TrayPicture& want)
{
    ASSERT_EQ(got.rgba.size(), want.rgba.size());
    int differing = 0;
    for (std::size_t i = 0; i < got.rgba.size(); ++i)
        if (std::abs(int(got.rgba[i]) - int(want.rgba[i])) > 1) ++differing;
    EXPECT_EQ(differing, 0);
}

// One icon for the whole suite, as in the program.
class TrayIconOnTheBus : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        host_ = new TrayHost();
        auto installed = install_tray_icon({
            .menu_item = [](std::string_view id) { note(std::string(id)); },
            .icon_activated = [] { note("icon"); },
            .shown_changed = {},
        });
        if (!installed.ok()) {
            install_error_ = installed.error().full();
            return;
        }
        icon_ = std::move(*installed);
        with_main_loop([] { eventually([] { return host_->item().has_value(); }); });
    }
    static void TearDownTestSuite() { icon_.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(icon_) << install_error_;
        ASSERT_TRUE(host_->item().has_value()) << "the icon never registered with the tray host";
        item_ = *host_->item();
        std::lock_guard lock(mutex_);
        events_.clear();
    }

    static void note(std::string what)
    {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(what));
    }
    static std::vector<std::string> events()
    {
        std::lock_guard lock(mutex_);
        return events_;
    }

    static inline TrayHost* host_ = nullptr;
    static inline std::unique_ptr<GtkTrayIcon> icon_;
    static inline std::string install_error_;
    static inline std::mutex mutex_;
    static inline std::vector<std::string> events_;
    ItemAddress item_;
};

TEST_F(TrayIconOnTheBus, ShowsTheFirstPictureAndTheInstallationTooltip)
{
    with_main_loop([&] {
        EXPECT_EQ(host_->property(item_, "Status"), "Active");
        EXPECT_EQ(host_->property(item_, "IconThemePath"), icon_->icon_folder().string());
        const std::string name = host_->property(item_, "IconName");
        EXPECT_EQ(name, icon_->icon_name());
        expect_same_picture(read_png(icon_->icon_folder() / (name + ".png")), render_cpu_chart({}));
        EXPECT_EQ(host_->property(item_, "Title"), "Velto \u2014 system monitor");
        EXPECT_EQ(host_->property(item_, "IconAccessibleDesc"), "Velto \u2014 system monitor");
        EXPECT_TRUE(eventually([] { return icon_->shown(); })) << "the icon never heard that a host shows it";
    });
}

TEST_F(TrayIconOnTheBus, MenuListsTheItemsInOrderAndReportsEachChoice)
{
    with_main_loop([&] {
        std::vector<test::TrayMenuEntry> entries;
        ASSERT_TRUE(eventually([&] { return (entries = host_->menu(item_)).size() == 6; }));
        const std::vector<std::pair<std::string, std::string>> expected = {
            {"Show window", ""}, {"Hide window", ""}, {"", "separator"},
            {"Settings", ""},    {"", "separator"},   {"Quit Velto", ""},
        };
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(entries[i].label, expected[i].first) << i;
            EXPECT_EQ(entries[i].type, expected[i].second) << i;
        }

        for (std::size_t i : {0u, 1u, 3u, 5u}) host_->click(item_, entries[i].id);
        EXPECT_TRUE(eventually([&] { return events().size() >= 4; }));
    });
    EXPECT_EQ(events(), (std::vector<std::string>{"tray.show", "tray.hide", "tray.settings", "tray.quit"}));
}

TEST_F(TrayIconOnTheBus, MiddleClickActivatesTheIcon)
{
    with_main_loop([&] {
        for (const char* method : {"SecondaryActivate", "XAyatanaSecondaryActivate"}) {
            GVariant* parameters = std::string_view(method) == "SecondaryActivate" ? g_variant_new("(ii)", 4, 5)
                                                                                   : g_variant_new("(u)", 0u);
            GVariant* reply = host_->call(item_, item_.path, test::kTrayItemInterface, method, parameters, "()");
            if (reply != nullptr) g_variant_unref(reply);
        }
        EXPECT_TRUE(eventually([&] { return events().size() >= 2; }));
    });
    EXPECT_EQ(events(), (std::vector<std::string>{"icon", "icon"}));
}

TEST_F(TrayIconOnTheBus, UpdatesFromAnotherThreadReachTheHost)
{
    UserSettings settings;
    settings.tray_display_mode = "chart+text";
    Snapshot snapshot;
    snapshot.cpu.total_load = 37.4f;
    const std::string first = icon_->icon_name();
    with_main_loop([&] {
        update_tray(icon_.get(), snapshot, settings);
        const std::string name = host_->property(item_, "IconName");
        EXPECT_NE(name, first) << "a redraw needs a new name";
        expect_same_picture(read_png(icon_->icon_folder() / (name + ".png")), render_cpu_chart(std::vector{37.4f}));
        EXPECT_EQ(host_->property(item_, "Title"), "Velto \u00b7 CPU 37%");
        EXPECT_EQ(host_->property(item_, "XAyatanaLabel"), "CPU 37");
    });

    // From the main thread itself the work is done directly.
    settings.tray_display_mode = "chart";
    snapshot.cpu.total_load = 80.0f;
    update_tray(icon_.get(), snapshot, settings);
    with_main_loop([&] {
        EXPECT_EQ(host_->property(item_, "Title"), "Velto \u00b7 CPU 80%");
        EXPECT_EQ(host_->property(item_, "XAyatanaLabel"), "");
    });
}

TEST(TrayUpdateWithoutIcon, RecordsNothing)
{
    Snapshot snapshot;
    snapshot.cpu.total_load = 55.0f;
    const std::size_t before = tray_records().history().size();
    update_tray(nullptr, snapshot, UserSettings{});
    EXPECT_EQ(tray_records().history().size(), before);
}

// Last: it takes the suite's host and icon away.
TEST_F(TrayIconOnTheBus, WithoutAHostTheIconIsUnseenAndRemovingItRemovesItsPictures)
{
    delete host_;
    host_ = nullptr;
    with_main_loop([] { EXPECT_TRUE(eventually([] { return !icon_->shown(); })) << "the host is gone"; });

    const std::filesystem::path folder = icon_->icon_folder();
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    icon_.reset();
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// A watcher that has not listed the icon a while after it showed up (it
// turned the icon down, or the indicator library missed it) is offered a new
// indicator, which shows what the icon showed, menu and label included. Made
// after the suite's icon was dropped: a second icon in one program.
TEST(TrayIconOffers, AWatcherThatHasNotListedTheIconIsOfferedItAgain)
{
    TrayHost host(/*turn_down=*/1);
    std::vector<std::string> chosen;
    std::mutex chosen_mutex;
    auto installed = install_tray_icon({
        .menu_item =
            [&](std::string_view id) {
                std::lock_guard lock(chosen_mutex);
                chosen.emplace_back(id);
            },
        .icon_activated = {},
        .shown_changed = {},
    });
    ASSERT_TRUE(installed.ok()) << installed.error().full();
    std::unique_ptr<GtkTrayIcon> icon = std::move(*installed);
    ASSERT_TRUE(icon->set_title("CPU 42").ok());

    with_main_loop([&] {
        ASSERT_TRUE(eventually([&] { return host.item().has_value() && icon->shown(); }))
            << "turned down " << host.registrations_turned_down() << " time(s), never listed";
        EXPECT_EQ(host.registrations_turned_down(), 1);
        const ItemAddress item = *host.item();
        EXPECT_EQ(host.property(item, "XAyatanaLabel"), "CPU 42");
        EXPECT_EQ(host.property(item, "IconName"), icon->icon_name());
        std::vector<test::TrayMenuEntry> entries;
        ASSERT_TRUE(eventually([&] { return (entries = host.menu(item)).size() == 6; }));
        host.click(item, entries[5].id);
        EXPECT_TRUE(eventually([&] {
            std::lock_guard lock(chosen_mutex);
            return !chosen.empty();
        }));
    });
    EXPECT_EQ(chosen, std::vector<std::string>{"tray.quit"});
    icon.reset();
}

} // namespace
} // namespace velto::gui::gtk

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no X display: run under xvfb-run\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
