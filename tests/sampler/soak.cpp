// Runs the sampler thread for a while against a churning process table
// (short-lived children with short and cut names starting and ending all the
// time) and fails on a malformed snapshot, a lost process name, a stalled
// sampler, growing memory or growing open descriptors.
//
//   velto-sampler-soak [--seconds N] [--no-memory-check]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/channel.hpp"
#include "data/sampler.hpp"
#include "plugin/manager.hpp"
#include "support/resident_memory.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char* const kLongName = "velto-soak-long-named-child";

// Keeps up to 150 children alive, each for 0 to 300 ms, and reaps them.
class Churn {
public:
    explicit Churn(std::filesystem::path long_named) : long_named_(std::move(long_named)) {}

    void run(const std::atomic<bool>& stop)
    {
        std::mt19937 random(12345);
        std::vector<std::pair<pid_t, Clock::time_point>> alive;
        while (!stop.load()) {
            const auto now = Clock::now();
            for (auto it = alive.begin(); it != alive.end();) {
                if (now >= it->second) {
                    kill(it->first, SIGKILL);
                    waitpid(it->first, nullptr, 0);
                    it = alive.erase(it);
                } else {
                    ++it;
                }
            }
            // posix_spawn, not fork: a sanitized parent's fork copies a huge map.
            for (int batch = 0; batch < 10 && alive.size() < 150; ++batch) {
                const bool long_name = random() % 2 == 0;
                char* argv[] = {const_cast<char*>(long_name ? kLongName : "sleep"), const_cast<char*>("10"), nullptr};
                pid_t pid = 0;
                const int failed = long_name ? posix_spawn(&pid, long_named_.c_str(), nullptr, nullptr, argv, environ)
                                             : posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ);
                if (failed != 0) break;
                alive.emplace_back(pid, now + std::chrono::milliseconds(random() % 300));
                ++started;
            }
            std::this_thread::sleep_for(5ms);
        }
        for (auto& [pid, _] : alive) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    std::atomic<long> started{0};

private:
    std::filesystem::path long_named_;
};

// Descriptors open in this process now, sorted by what they point at. The
// sampler keeps two open per live process, so their number follows the
// machine's process count, which other work may move by thousands; what must
// not grow is the rest, nor those left on processes that have ended.
struct DescriptorCensus {
    long total = 0;
    long on_ended_processes = 0; // files of /proc/<pid>/ whose process is gone
    long other = 0;              // anything but a live process's /proc files
};

DescriptorCensus count_descriptors()
{
    DescriptorCensus census;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++census.total;
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        // Closed since the listing: the sampler thread opens and closes files
        // all the time, and a slow census on a loaded machine sees many go.
        if (ec) continue;
        std::string_view rest = target;
        if (!rest.starts_with("/proc/")) {
            ++census.other;
            continue;
        }
        rest.remove_prefix(6);
        const std::string pid(rest.substr(0, rest.find('/')));
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) {
            ++census.other;
            continue;
        }
        if (!std::filesystem::exists("/proc/" + pid, ec)) ++census.on_ended_processes;
    }
    return census;
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "soak failed: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    int seconds = 60;
    bool memory_check = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--no-memory-check") == 0)
            memory_check = false;
        else
            return fail(std::string("unknown argument ") + argv[i]);
    }

    char folder_template[] = "/tmp/velto-soak-XXXXXX";
    if (mkdtemp(folder_template) == nullptr) return fail("no temporary folder");
    const std::filesystem::path folder = folder_template;
    const std::filesystem::path long_named = folder / kLongName;
    std::filesystem::copy_file("/bin/sleep", long_named);
    std::filesystem::permissions(long_named, std::filesystem::perms::owner_all);

    const long descriptors_before = count_descriptors().total;
    std::atomic<bool> stop{false};
    Churn churn(long_named);
    std::thread churner([&] { churn.run(stop); });

    velto::LhmConfig lhm;
    lhm.url = "http://127.0.0.1:9";
    auto interval = std::make_shared<std::atomic<std::uint64_t>>(10);
    auto [sender, receiver] = velto::make_channel<velto::Snapshot>();
    std::thread sampler(
        velto::run_sampler, std::move(sender),
        velto::SamplerOptions{
            {velto::AiConfig{}, lhm, velto::CategoriesConfig{}, {}}, interval, nullptr, velto::start_plugins});

    int status = 0;
    long snapshots = 0, long_names_seen = 0;
    double warm_rss = 0, peak_after_warm = 0;
    long warm_other = 0, peak_other = 0, peak_on_ended = 0;
    const auto start = Clock::now();
    const auto warm_at = start + std::chrono::seconds(seconds) / 4;
    {
        velto::Receiver<velto::Snapshot> from_sampler = std::move(receiver);
        while (Clock::now() - start < std::chrono::seconds(seconds)) {
            std::optional<velto::Snapshot> snapshot = from_sampler.receive_for(30s);
            if (!snapshot) {
                status = fail("no snapshot for 30 seconds");
                break;
            }
            // Every snapshot's names are checked, those that queued up
            // meanwhile too, before memory and descriptors are counted: on a
            // busy machine this loop is slower than the sampler, and
            // snapshots waiting in the channel would count as growth of the
            // sampler's memory. The whole JSON text is checked for the first
            // of each batch only, so the loop can keep up with the sampler;
            // the soak's time bounds the draining all the same.
            bool first_of_batch = true;
            for (; snapshot && status == 0 && Clock::now() - start < std::chrono::seconds(seconds);
                 snapshot = from_sampler.try_receive(), first_of_batch = false) {
                ++snapshots;
                if (first_of_batch) {
                    const std::string json = velto::serialize_snapshot(*snapshot);
                    nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(json, nullptr, false);
                    if (parsed.is_discarded() || parsed.size() != 9) {
                        status = fail("malformed snapshot: " + json.substr(0, 300));
                        break;
                    }
                }
                for (const velto::ProcessStats& p : snapshot->processes) {
                    if (p.name.empty()) status = fail("empty process name");
                    if (p.name == kLongName) ++long_names_seen;
                }
            }
            if (status != 0 || Clock::now() - start >= std::chrono::seconds(seconds)) break;
            const double rss = velto::test::resident_mib();
            const DescriptorCensus descriptors = count_descriptors();
            if (warm_rss == 0 && Clock::now() >= warm_at) {
                warm_rss = rss;
                warm_other = descriptors.other;
            }
            if (warm_rss != 0) {
                peak_after_warm = std::max(peak_after_warm, rss);
                peak_other = std::max(peak_other, descriptors.other);
                peak_on_ended = std::max(peak_on_ended, descriptors.on_ended_processes);
            }
        }
    }
    sampler.join(); // ends at its next send now that the receiver is gone
    stop = true;
    churner.join();
    std::filesystem::remove_all(folder);
    const long descriptors_after = count_descriptors().total;

    std::printf("%ld snapshots, %ld children started, %ld sightings of the long name, RSS %.1f MiB after warm-up, "
                "peak %.1f MiB, %ld other descriptors after warm-up, peak %ld, at most %ld on ended processes, "
                "%ld before and %ld after the run\n",
                snapshots, churn.started.load(), long_names_seen, warm_rss, peak_after_warm, warm_other, peak_other,
                peak_on_ended, descriptors_before, descriptors_after);
    if (status != 0) return status;
    // Low bars on purpose: a machine busy with other builds slows both loops
    // down a lot, and what is checked here is correctness, not speed.
    if (snapshots < 20) return fail("too few snapshots");
    if (churn.started.load() < 100) return fail("the process table hardly churned");
    if (warm_rss == 0) return fail("the checks never caught up with the sampler after the warm-up");
    if (long_names_seen == 0) return fail("no child was listed with its full name");
    // Allocator slack is fine; a leak per cycle or per process is not.
    if (memory_check && peak_after_warm - warm_rss > 4.0)
        return fail("resident memory grew by " + std::to_string(peak_after_warm - warm_rss) + " MiB");
    // Those of processes that ended since the sampler's last cycle are closed
    // in its next: at most what the churn (150 children) ends in between. A
    // descriptor left behind by each ended child adds thousands.
    if (peak_on_ended > 2 * 150 + 64)
        return fail(std::to_string(peak_on_ended) + " descriptors open on processes that had ended");
    if (peak_other - warm_other > 64)
        return fail("open descriptors grew from " + std::to_string(warm_other) + " to " + std::to_string(peak_other));
    if (descriptors_after > descriptors_before)
        return fail(std::to_string(descriptors_after - descriptors_before) + " descriptors left after the run");
    return 0;
}
