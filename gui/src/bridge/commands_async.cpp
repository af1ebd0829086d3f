// The two commands that wait for something slow: the file picker and the
// release check. Both answer later; the window stays responsive meanwhile.
#include <memory>

#include "bridge/commands.hpp"
#include "core/json_write.hpp"
#include "telemetry/release.hpp"

namespace velto::gui {
namespace {

std::string update_info_json(const UpdateInfo& info)
{
    JsonWriter w;
    w.begin_object()
        .field("current", info.current)
        .field("latest", info.latest)
        .field("is_newer", info.is_newer)
        .field("url", info.url)
        .field("notes", info.notes)
        .end_object();
    return w.take();
}

// Answers the picker's call exactly once: with the path, with null on a
// cancel, with the error why no picker opened, or, when the picker goes away
// without a word, with the closed channel's.
class PickerAnswer {
public:
    PickerAnswer(Reply reply, PickedPaths& picked) : reply_(std::move(reply)), picked_(picked) {}
    PickerAnswer(const PickerAnswer&) = delete;
    PickerAnswer& operator=(const PickerAnswer&) = delete;
    ~PickerAnswer()
    {
        if (reply_) reply_(CommandAnswer::error("receiving on a closed channel"));
    }

    void answer(const Result<std::optional<std::string>>& picked)
    {
        if (!reply_) return;
        if (!picked) return std::exchange(reply_, nullptr)(CommandAnswer::error(picked.error().message()));
        const std::optional<std::string>& path = *picked;
        if (path) picked_.add(*path);
        std::exchange(reply_, nullptr)(path ? CommandAnswer::value(json_quote(*path)) : CommandAnswer::null());
    }

private:
    Reply reply_;
    PickedPaths& picked_;
};

} // namespace

// One check at a time: a call while one runs is answered with its outcome.
void check_for_update(CommandContext& c, const CommandArgs&, const Reply& reply)
{
    c.update_check.join(
        c.background,
        [] {
            auto info = check_latest_release();
            return info ? CommandAnswer::value(update_info_json(*info)) : CommandAnswer::error(info.error().full());
        },
        [](const Error& why) {
            return CommandAnswer::error(Error(why).context("the release check could not start").full());
        },
        [reply](const CommandAnswer& answer) { reply(answer); });
}

void plugins_pick_file(CommandContext& c, const CommandArgs&, const Reply& reply)
{
    auto pending = std::make_shared<PickerAnswer>(reply, c.picked_paths);
    c.shell.pick_plugin_file([pending](const Result<std::optional<std::string>>& picked) { pending->answer(picked); });
}

} // namespace velto::gui
