#pragma once
// What the tray icon shows for each snapshot: the CPU history it draws, the
// display mode, the texts and how often the picture is redrawn. Kept apart
// from the tray itself, which only carries the results out.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/settings.hpp"
#include "core/error.hpp"
#include "data/snapshot.hpp"
#include "tray/tray_chart.hpp"

namespace velto::gui {

inline constexpr std::size_t kTrayHistoryLength = 32;

// "text" shows what "chart+text" shows; the two still count as different
// modes, so switching between them redraws.
enum class TrayMode { Chart, ChartText, Text };

TrayMode tray_mode(const UserSettings& settings);

// Rounded to the nearest integer, halves away from zero; saturates at the
// ends of the 32-bit range; not a number gives 0.
std::int32_t rounded_load(float load);

// `gpu` is the first GPU's rounded load, absent without a GPU.
std::string tray_tooltip(std::int32_t cpu, std::optional<std::int32_t> gpu);
std::string tray_title(TrayMode mode, std::int32_t cpu, std::optional<std::int32_t> gpu);

// The operations the tray offers; each may fail with the tray's own text.
class TrayTarget {
public:
    virtual ~TrayTarget() = default;
    virtual Status set_picture(const TrayPicture& picture) = 0;
    virtual Status set_tooltip(const std::string& text) = 0;
    virtual Status set_title(const std::string& text) = 0;
};

// The records kept between updates. Each has its own lock, held only for one
// read, write or copy, so no two are ever held at once and none is held while
// drawing or while the tray works.
class TrayRecords {
public:
    using Clock = std::chrono::steady_clock;

    // Clamped to 0..100 (not a number counts as 0); the oldest of 32 makes room.
    void record_sample(float load);
    std::vector<float> history() const;

    // Stores the mode; true when it differs from the previous one (or there was none).
    bool replace_mode(TrayMode mode);

    // The throttle for redraws in an unchanged mode: at most one a second.
    bool icon_redraw_due(Clock::time_point now);

    // Stores the rounded loads; true when the texts must be written.
    bool replace_text(std::pair<std::int32_t, std::int32_t> loads, bool mode_changed);

    // The samples of the picture the tray shows, none when unknown (before
    // the first picture, after one failed).
    bool shows(const std::vector<float>& samples) const;
    void set_shown(std::optional<std::vector<float>> samples);

private:
    mutable std::mutex history_mutex_;
    std::deque<float> history_;
    std::mutex mode_mutex_;
    std::optional<TrayMode> last_mode_;
    std::mutex icon_at_mutex_;
    std::optional<Clock::time_point> last_icon_at_;
    std::mutex text_mutex_;
    std::optional<std::pair<std::int32_t, std::int32_t>> last_text_;
    mutable std::mutex shown_mutex_;
    std::optional<std::vector<float>> shown_;
};

// The records of this process; they live as long as it does and are never reset.
TrayRecords& tray_records();

using TrayClock = std::function<TrayRecords::Clock::time_point()>;

// Folds one snapshot into the records and carries the changes out on the
// tray. A failed picture is logged at Debug; failed texts are ignored.
void update_tray_target(TrayTarget& tray, TrayRecords& records, const Snapshot& snapshot, const UserSettings& settings,
                        const TrayClock& now);

} // namespace velto::gui
