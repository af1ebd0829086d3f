#pragma once
// An App built as main builds it, with a telemetry client whose events the
// test reads back, and small builders for fixture snapshots.

#include <memory>
#include <string>
#include <vector>

#include "core/channel.hpp"
#include "support/key_literals.hpp"
#include "term/key.hpp"
#include "tui/app.hpp"
#include "unit/model/state_fixture.hpp"

namespace velto::test {

struct AppFixture {
    explicit AppFixture(Config config = {}, std::uint64_t refresh_ms = 500)
        : AppFixture(make_channel<TelemetryEvent>(), std::move(config), refresh_ms)
    {
        app.sampled = true; // as StateFixture
    }

    // Events sent so far, oldest first; each is returned once.
    std::vector<TelemetryEvent> events()
    {
        std::vector<TelemetryEvent> out;
        while (auto event = receiver.try_receive()) out.push_back(std::move(*event));
        return out;
    }

    // Wire names of the events sent so far.
    std::vector<std::string> event_names()
    {
        std::vector<std::string> names;
        for (const TelemetryEvent& event : events()) names.emplace_back(event.wire_name());
        return names;
    }

    Receiver<TelemetryEvent> receiver;
    tui::App app;

private:
    AppFixture(std::pair<Sender<TelemetryEvent>, Receiver<TelemetryEvent>> channel, Config config,
               std::uint64_t refresh_ms)
        : receiver(std::move(channel.second)),
          app(config, std::move(tui::make_history_rings(config.general.history_len).value()),
              TelemetryClient(std::move(channel.first)), std::make_shared<std::atomic<std::uint64_t>>(refresh_ms))
    {}
};

// Each character of `text` as a key press.
inline std::vector<term::Key> typed(std::u32string_view text)
{
    std::vector<term::Key> keys;
    for (char32_t c : text) keys.push_back(ch(c));
    return keys;
}

} // namespace velto::test
