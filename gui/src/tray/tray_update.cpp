/*
 * Decides what the tray icon shows for each snapshot and hands only the changes to a TrayTarget.
 * update_tray_target adds the CPU sample to a 32-long history and works out the display mode from
 * the settings. It redraws the chart when the mode changed or a second has passed, and skips the
 * redraw when the history equals what the tray already shows. The tooltip and title are rewritten
 * only when the rounded loads or the mode change. TrayRecords keeps that state across calls, each
 * record under its own mutex, so updates may come from several threads.
 */
#include "tray/tray_update.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/rounding.hpp"

namespace velto::gui {
namespace {

const log::Logger kTrayUpdateLog("velto_gui::tray");

} // namespace

TrayMode tray_mode(const UserSettings& settings)
{
    // Known mode names win; any other value, an empty one included, falls back to the
    // tray_show_text switch.
    if (settings.tray_display_mode == "chart") return TrayMode::Chart;
    if (settings.tray_display_mode == "chart+text") return TrayMode::ChartText;
    if (settings.tray_display_mode == "text") return TrayMode::Text;
    return settings.tray_show_text ? TrayMode::ChartText : TrayMode::Chart;
}

std::int32_t rounded_load(float load)
{
    // The rounded value is clamped before narrowing, so a huge load cannot overflow the 32-bit
    // cast.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        round_half_away(load), std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::string tray_tooltip(std::int32_t cpu, std::optional<std::int32_t> gpu)
{
    if (gpu) return fmt::format("Velto \u00b7 CPU {}% \u00b7 GPU {}%", cpu, *gpu);
    return fmt::format("Velto \u00b7 CPU {}%", cpu);
}

std::string tray_title(TrayMode mode, std::int32_t cpu, std::optional<std::int32_t> gpu)
{
    if (mode == TrayMode::Chart) return {};
    if (gpu) return fmt::format("CPU {} GPU {}", cpu, *gpu);
    return fmt::format("CPU {}", cpu);
}

void TrayRecords::record_sample(float load)
{
    const float sample = std::isnan(load) ? 0.0f : std::clamp(load, 0.0f, 100.0f);
    std::lock_guard lock(history_mutex_);
    // At most kTrayHistoryLength samples are kept: with 32 stored, the oldest is dropped before
    // the new one goes in.
    if (history_.size() >= kTrayHistoryLength) history_.pop_front();
    history_.push_back(sample);
}

std::vector<float> TrayRecords::history() const
{
    std::lock_guard lock(history_mutex_);
    return {history_.begin(), history_.end()};
}

bool TrayRecords::replace_mode(TrayMode mode)
{
    std::lock_guard lock(mode_mutex_);
    // An empty last_mode_ never equals a mode, so the very first call reports a change.
    const bool changed = last_mode_ != mode;
    last_mode_ = mode;
    return changed;
}

bool TrayRecords::icon_redraw_due(Clock::time_point now)
{
    std::lock_guard lock(icon_at_mutex_);
    if (!last_icon_at_) {
        last_icon_at_ = now;
        return true;
    }
    // A clock reading earlier than the stored instant gives no redraw; otherwise a full second
    // must pass, e.g. last at 10.0 s: 10.6 s gives false, 11.0 s gives true and becomes the new
    // instant.
    if (now < *last_icon_at_ || now - *last_icon_at_ < std::chrono::seconds(1)) return false;
    last_icon_at_ = now;
    return true;
}

bool TrayRecords::replace_text(std::pair<std::int32_t, std::int32_t> loads, bool mode_changed)
{
    std::lock_guard lock(text_mutex_);
    if (last_text_ == loads && !mode_changed) return false;
    last_text_ = loads;
    return true;
}

bool TrayRecords::shows(const std::vector<float>& samples) const
{
    std::lock_guard lock(shown_mutex_);
    // An empty shown_ equals no vector, so after a failed picture the next redraw always sends
    // one.
    return shown_ == samples;
}

void TrayRecords::set_shown(std::optional<std::vector<float>> samples)
{
    std::lock_guard lock(shown_mutex_);
    shown_ = std::move(samples);
}

TrayRecords& tray_records()
{
    static TrayRecords records;
    return records;
}

void update_tray_target(TrayTarget& tray, TrayRecords& records, const Snapshot& snapshot, const UserSettings& settings,
                        const TrayClock& now)
{
    // A first reading with nothing to compare with is no sample.
    if (snapshot.cpu.sampled) records.record_sample(snapshot.cpu.total_load);

    const TrayMode mode = tray_mode(settings);
    const bool mode_changed = records.replace_mode(mode);
    // A new mode redraws at once and leaves the throttle's instant alone.
    const bool redraw = mode_changed || records.icon_redraw_due(now());
    if (redraw) {
        std::vector<float> samples = records.history();
        // The same samples draw the same picture: in an unchanged mode the
        // tray keeps the one it shows (on Linux each picture is a new file
        // the tray host loads).
        if (mode_changed || !records.shows(samples)) {
            if (Status set = tray.set_picture(render_cpu_chart(samples)); !set) {
                kTrayUpdateLog.debug("tray.set_icon failed: {}", set.error().full());
                records.set_shown(std::nullopt);
            } else {
                records.set_shown(std::move(samples));
            }
        }
    }

    const std::int32_t cpu = rounded_load(snapshot.cpu.total_load);
    const std::optional<std::int32_t> gpu =
        snapshot.gpus.empty() ? std::nullopt : std::optional(rounded_load(snapshot.gpus.front().utilization));
    if (!records.replace_text({cpu, gpu.value_or(0)}, mode_changed)) return;
    (void)tray.set_tooltip(tray_tooltip(cpu, gpu));
    (void)tray.set_title(tray_title(mode, cpu, gpu));
}

} // namespace velto::gui
