// Window and information commands.
#include <algorithm>
#include <functional>

#include "bridge/commands.hpp"
#include "bridge/page_snapshot.hpp"
#include "core/json_write.hpp"
#include "core/path_text.hpp"
#include "core/version.hpp"

namespace velto::gui {
namespace {

// The answer to a command that hands something to the system's opener:
// null once it was handed over, else the opener's error text.
std::function<void(Status)> answer_opened(const Reply& reply)
{
    return [reply](const Status& opened) {
        reply(opened ? CommandAnswer::null() : CommandAnswer::error(opened.error().message()));
    };
}

} // namespace

void show_window(CommandContext& c, const CommandArgs&, const Reply& reply)
{
    c.shell.show_main_window();
    reply(CommandAnswer::null());
}

void toggle_window_visibility(CommandContext& c, const CommandArgs&, const Reply& reply)
{
    c.shell.toggle_main_window();
    reply(CommandAnswer::null());
}

void quit_app(CommandContext& c, const CommandArgs&, const Reply& reply)
{
    // Answered first: the exit is carried out when the event loop next runs.
    reply(CommandAnswer::null());
    c.shell.quit_app();
}

void open_url(CommandContext& c, const CommandArgs& args, const Reply& reply)
{
    auto url = args.get<std::string>("open_url", "url");
    if (!url) return reply(CommandAnswer::error(url.error().message()));
    if (url->size() < 8 || !url->starts_with("https://"))
        return reply(CommandAnswer::error("only https URLs are allowed"));
    c.shell.open_link(*url, answer_opened(reply));
}

// A chapter's anchor in the manual: lower-case letters, digits and hyphens.
bool is_chapter_name(const std::string& name)
{
    const auto allowed = [](char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-'; };
    return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), allowed);
}

void open_manual(CommandContext& c, const CommandArgs& args, const Reply& reply)
{
    auto section = args.get_optional<std::string>("open_manual", "section");
    if (!section) return reply(CommandAnswer::error(section.error().message()));
    if (*section && !is_chapter_name(**section))
        return reply(CommandAnswer::error("the manual has no chapter named " + json_quote(**section)));
    auto dir = c.shell.resource_dir();
    if (!dir) return reply(CommandAnswer::error(dir.error().message()));
    c.shell.open_file(*dir / "manual.html", section->value_or(""), answer_opened(reply));
}

void get_app_version(CommandContext&, const CommandArgs&, const Reply& reply)
{
    reply(CommandAnswer::value(json_quote(kAppVersion)));
}

void get_platform_info(CommandContext& c, const CommandArgs&, const Reply& reply)
{
    const PlatformNotice& notice = init_platform_notice();
    JsonWriter w;
    // With the notice, what the page shows about this program: the sampling
    // interval in force and the folder its snapshot downloads go to.
    w.begin_object()
        .field("title", notice.title)
        .field("body", notice.body)
        .field("interval_ms", sampling_interval_ms(c.state.config))
        .field("downloads_dir", path_to_utf8(c.shell.downloads_dir()))
        .end_object();
    reply(CommandAnswer::value(w.take()));
}

void get_gpu_info(CommandContext& c, const CommandArgs&, const Reply& reply)
{
    std::vector<std::pair<std::string, float>> gpus;
    c.state.latest_snapshot->with([&](const Snapshot& s) {
        for (const GpuStats& gpu : s.gpus) gpus.emplace_back(gpu.name, gpu.vram_total_mb);
    });
    JsonWriter w;
    w.begin_array();
    for (const auto& [name, vram_total_mb] : gpus)
        w.begin_object().field("name", name).field("vram_total_mb", vram_total_mb).end_object();
    w.end_array();
    reply(CommandAnswer::value(w.take()));
}

void get_snapshot(CommandContext& c, const CommandArgs&, const Reply& reply)
{
    const Snapshot copy = c.state.latest_snapshot->copy();
    reply(CommandAnswer::value(page_snapshot_json(copy)));
}

} // namespace velto::gui
