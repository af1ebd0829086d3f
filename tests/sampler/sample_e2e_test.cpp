// velto-sample (plain and sanitized) on this machine: well-formed JSON lines,
// keys in order, and the machine's real processors, memory, processes,
// interfaces and volumes.
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/process_state.hpp"
#include "support/run_program.hpp"
#include "support/snapshot_shape.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

extern char** environ;

namespace velto {
namespace {

using Json = nlohmann::ordered_json;

std::vector<std::string> keys_of(const Json& object)
{
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

std::string line_value(const std::string& text, const std::string& key)
{
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) {
            auto colon = line.find(':');
            return colon == std::string::npos ? "" : line.substr(colon + 2);
        }
    }
    return "";
}

// A child with a name longer than the kernel keeps (a copy of sleep), so the
// sampler must find its full name.
class LongNamedChild {
public:
    explicit LongNamedChild(const std::filesystem::path& folder)
    {
        program_ = folder / "velto-e2e-long-named-sleeper";
        std::filesystem::copy_file("/bin/sleep", program_);
        std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            execl(program_.c_str(), program_.c_str(), "60", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~LongNamedChild()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // Whether the child runs the copy yet, rather than this test's image.
    bool runs_the_copy() const
    {
        std::error_code error;
        return std::filesystem::read_symlink("/proc/" + std::to_string(pid_) + "/exe", error) == program_;
    }

private:
    std::filesystem::path program_;
    pid_t pid_ = -1;
};

bool root_on_block_device()
{
    std::istringstream mounts(test::read_text("/proc/self/mountinfo"));
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mount_point;
        fields >> id >> parent >> device >> root >> mount_point;
        if (mount_point == "/") return device.rfind("0:", 0) != 0 && line.find(" - overlay ") == std::string::npos;
    }
    return false;
}

class VeltoSample : public ::testing::TestWithParam<bool> {
protected:
    test::TempDir home;

    test::ProgramRun run(const std::vector<std::string>& args)
    {
        test::ProgramOptions options;
        options.env["XDG_CONFIG_HOME"] = home.path().string();
        options.env["HOME"] = home.path().string();
        options.cwd = home.path().string();
        options.timeout = std::chrono::seconds(120);
        return run_program(test::bin_path("velto-sample", GetParam()), args, options);
    }
};

TEST_P(VeltoSample, PrintsOneSnapshotPerCycleWithThisMachinesReadings)
{
    LongNamedChild child(home.path());
    // Classification sees the full name; the monitor address answers nothing.
    const auto config = home.write("sample.toml", "[categories]\nwatch_processes = [\"E2E-Long-Named\"]\n"
                                                  "[lhm]\nurl = \"http://127.0.0.1:9\"\n");
    ASSERT_TRUE(test::wait_until([&] { return child.runs_the_copy(); }));

    auto result = run({"--config", config.string(), "--cycles", "3", "--interval-ms", "300"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::vector<Json> snapshots;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        ASSERT_NO_THROW(snapshots.push_back(Json::parse(line))) << line.substr(0, 200);
    }
    ASSERT_EQ(snapshots.size(), 3u);

    const std::string cpuinfo = test::read_text("/proc/cpuinfo");
    const std::string meminfo = test::read_text("/proc/meminfo");
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    const double total_gb = std::stod(line_value(meminfo, "MemTotal")) / 1024.0 / 1024.0;

    for (std::size_t i = 0; i < snapshots.size(); ++i) {
        const Json& s = snapshots[i];
        SCOPED_TRACE("snapshot " + std::to_string(i));
        EXPECT_EQ(keys_of(s), (std::vector<std::string>{"cpu", "memory", "gpus", "network", "disk", "processes",
                                                        "nvml_available", "lhm_connected", "hostname"}));
        EXPECT_EQ(keys_of(s["cpu"]),
                  (std::vector<std::string>{"name", "total_load", "per_core_load", "temperature", "power"}));
        EXPECT_EQ(keys_of(s["memory"]),
                  (std::vector<std::string>{"used_percent", "used_gb", "total_gb", "swap_used_percent"}));
        EXPECT_EQ(keys_of(s["disk"]),
                  (std::vector<std::string>{"devices", "total_read_bytes_per_sec", "total_write_bytes_per_sec"}));
        // The shape the Windows build's velto-sample.exe is held to as well.
        EXPECT_EQ(test::key_paths(s), test::expected_snapshot_key_paths(s));

        EXPECT_EQ(s["cpu"]["name"], line_value(cpuinfo, "model name"));
        EXPECT_EQ(static_cast<long>(s["cpu"]["per_core_load"].size()), processors);
        EXPECT_NEAR(s["memory"]["total_gb"].get<double>(), total_gb, 0.01);
        EXPECT_GT(s["memory"]["used_gb"].get<double>(), 0.0);
        EXPECT_FALSE(s["lhm_connected"].get<bool>());

        char host[256] = {};
        gethostname(host, sizeof host - 1);
        EXPECT_EQ(s["hostname"], host);

        // Processes: the child with its full name and configured category.
        bool child_seen = false;
        for (const Json& p : s["processes"]) {
            ASSERT_GE(p.size(), 8u);
            EXPECT_EQ(keys_of(p)[4], "vram_bytes");
            EXPECT_FALSE(p["name"].get<std::string>().empty());
            if (p["pid"] == child.pid()) {
                child_seen = true;
                EXPECT_EQ(p["name"], "velto-e2e-long-named-sleeper");
                EXPECT_EQ(p["category"], "Watch");
                EXPECT_GT(p["memory_bytes"].get<std::uint64_t>(), 0u);
            }
        }
        EXPECT_TRUE(child_seen);
        EXPECT_GT(s["processes"].size(), 3u);

        // Interfaces: the active Ethernet-type ones of /sys/class/net.
        std::set<std::string> expected_interfaces, listed_interfaces;
        for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net")) {
            const std::string type = test::read_text(entry.path() / "type");
            const std::string state = test::read_text(entry.path() / "operstate");
            if (type == "1\n" && state == "up\n") expected_interfaces.insert(entry.path().filename());
        }
        for (const Json& interface : s["network"]["interfaces"]) {
            listed_interfaces.insert(interface["name"]);
            if (i > 0) {
                EXPECT_TRUE(interface["rx_bytes_per_sec"].is_number());
            }
        }
        EXPECT_EQ(listed_interfaces, expected_interfaces);

        // Volumes: a root file system on a block device is listed, named by
        // its mount point when no labels are known.
        std::set<std::string> volumes;
        for (const Json& d : s["disk"]["devices"]) volumes.insert(d["name"]);
        if (root_on_block_device()) {
            EXPECT_FALSE(volumes.empty());
            if (!std::filesystem::exists("/dev/disk/by-label")) {
                EXPECT_TRUE(volumes.count("/"));
            }
        }
    }
}

// Idle children that exist while a test runs.
class Sleepers {
public:
    explicit Sleepers(int count)
    {
        char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("120"), nullptr};
        for (int i = 0; i < count; ++i) {
            pid_t pid = 0;
            if (posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ) == 0) pids.push_back(pid);
        }
    }
    ~Sleepers()
    {
        for (pid_t pid : pids) kill(pid, SIGKILL);
        for (pid_t pid : pids) waitpid(pid, nullptr, 0);
    }
    Sleepers(const Sleepers&) = delete;
    Sleepers& operator=(const Sleepers&) = delete;

    std::vector<pid_t> pids;
};

// With an open-file limit far below the number of processes, only a few
// processes' files stay open: every process is still listed in every
// snapshot, and a plugin that starts again once the table is full (it
// crashes after its first reply and is respawned two seconds later) starts.
TEST_P(VeltoSample, EveryProcessAndThePluginsUnderASmallOpenFileLimit)
{
    Sleepers sleepers(80);
    ASSERT_EQ(sleepers.pids.size(), 80u);
    const std::filesystem::path starts = home.path() / "plugin-starts";
    std::filesystem::create_directories(starts);
    const std::string tagged = std::to_string(sleepers.pids.front());
    const auto config =
        home.write("sample.toml", "[lhm]\nurl = \"http://127.0.0.1:9\"\n[[plugins]]\nname = \"crasher\"\ncommand = \"" +
                                      test::bin_path("velto-fake-plugin") +
                                      "\"\nargs = [\"crash\", \"--polls\", \"1\", \"--pid-dir\", \"" + starts.string() +
                                      "\", \"--annotate\", \"" + tagged + ":tagged::\"]\n");

    test::ProgramOptions options;
    options.env["XDG_CONFIG_HOME"] = home.path().string();
    options.env["HOME"] = home.path().string();
    options.timeout = std::chrono::seconds(120);
    const auto result =
        run_program("/bin/sh",
                    {"-c", "ulimit -n 48 && exec \"$0\" \"$@\"", test::bin_path("velto-sample", GetParam()), "--config",
                     config.string(), "--cycles", "10", "--interval-ms", "400"},
                    options);
    ASSERT_EQ(result.exit_code, 0) << result.err;

    std::istringstream lines(result.out);
    int snapshots = 0;
    bool annotated = false;
    for (std::string line; std::getline(lines, line); ++snapshots) {
        const Json snapshot = Json::parse(line);
        std::set<pid_t> listed;
        for (const Json& p : snapshot["processes"]) {
            listed.insert(p["pid"].get<pid_t>());
            if (p["pid"] == sleepers.pids.front() && p["plugin_label"] == "tagged") annotated = true;
        }
        for (pid_t pid : sleepers.pids) EXPECT_TRUE(listed.count(pid)) << "snapshot " << snapshots << ", pid " << pid;
        EXPECT_TRUE(listed.count(getpid())) << "snapshot " << snapshots;
    }
    EXPECT_EQ(snapshots, 10);
    EXPECT_TRUE(annotated);
    const auto started =
        std::distance(std::filesystem::directory_iterator(starts), std::filesystem::directory_iterator());
    EXPECT_GE(started, 2) << "the plugin did not start again";
}

// A plugin that cannot be started is logged with the cause, under this
// program's own name.
TEST_P(VeltoSample, APluginThatCannotStartIsLoggedWithItsCauseUnderItsOwnName)
{
    const auto config = home.write("sample.toml", "[lhm]\nurl = \"http://127.0.0.1:9\"\n[[plugins]]\nname = \"gone\"\n"
                                                  "command = \"/nonexistent/velto-plugin\"\n");
    const auto result = run({"--config", config.string(), "--cycles", "3", "--interval-ms", "300"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string said = "Failed to spawn plugin 'gone': /nonexistent/velto-plugin: ";
    const std::size_t at = result.err.find(said);
    ASSERT_NE(at, std::string::npos) << result.err;
    const std::size_t line_start = result.err.rfind('\n', at) == std::string::npos ? 0 : result.err.rfind('\n', at) + 1;
    const std::string line = result.err.substr(line_start, result.err.find('\n', at) - line_start);
    EXPECT_GT(line.size(), line.find(said) + said.size()) << "no cause: " << line;
    EXPECT_NE(line.find("velto_sample::"), std::string::npos) << line;
    EXPECT_EQ(result.err.find("velto_tui"), std::string::npos) << result.err;
}

// Plugins that stop their keepers (one then goes on answering, one ends)
// hold the program up neither while it runs nor at its end, and leave
// nothing behind: a helper in a session of its own with an empty
// environment ends with the program.
TEST_P(VeltoSample, PluginsThatStopTheirKeepersHoldNothingUp)
{
    const auto helper_file = home.path() / "helper";
    const std::string answers = R"(args = ["-c", "setsid env -i sleep 600 & echo $! > \"$1\"; )"
                                R"(kill -STOP $PPID; exec \"$0\" answer", ")" +
                                test::bin_path("velto-fake-plugin") + R"(", ")" + helper_file.string() + "\"]\n";
    const auto config = home.write("sample.toml", "[lhm]\nurl = \"http://127.0.0.1:9\"\n"
                                                  "[[plugins]]\nname = \"stops-and-answers\"\ncommand = \"/bin/sh\"\n" +
                                                      answers +
                                                      "[[plugins]]\nname = \"stops-and-ends\"\ncommand = \"/bin/sh\"\n"
                                                      "args = [\"-c\", \"kill -STOP $PPID\"]\n");
    test::ProgramOptions options;
    options.env["XDG_CONFIG_HOME"] = home.path().string();
    options.env["HOME"] = home.path().string();
    options.cwd = home.path().string();
    options.timeout = std::chrono::seconds(60);
    const auto result = run_program(test::bin_path("velto-sample", GetParam()),
                                    {"--config", config.string(), "--cycles", "8", "--interval-ms", "300"}, options);
    ASSERT_FALSE(result.timed_out) << "held up by a stopped keeper";
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 8) << result.out;
    int helper = 0;
    std::ifstream(helper_file) >> helper;
    ASSERT_GT(helper, 0) << "the plugin did not start its helper";
    // What a program leaves ends asynchronously.
    const bool gone = test::wait_until([&] { return !test::process_running(helper); });
    EXPECT_TRUE(gone) << "the helper outlived the program";
    if (!gone) ::kill(helper, SIGKILL);
}

TEST_P(VeltoSample, ZeroCyclesAndBadArguments)
{
    auto none = run({"--cycles", "0"});
    EXPECT_EQ(none.exit_code, 0);
    EXPECT_TRUE(none.out.empty());

    EXPECT_NE(run({"--cycles", "many"}).exit_code, 0);
    auto missing = run({"--config", (home.path() / "absent.toml").string(), "--cycles", "1", "--interval-ms", "0"});
    EXPECT_EQ(missing.exit_code, 1) << missing.err; // a named file must be there, as in velto-tui
    EXPECT_NE(missing.err.find("Failed to read config from"), std::string::npos) << missing.err;
    auto broken = run({"--config", home.write("broken.toml", "[general\n").string(), "--cycles", "1"});
    EXPECT_EQ(broken.exit_code, 1);
    EXPECT_NE(broken.err.find("Failed to parse config"), std::string::npos) << broken.err;
}

INSTANTIATE_TEST_SUITE_P(Variants, VeltoSample, ::testing::Values(false, true),
                         [](const auto& variant) { return variant.param ? "sanitized" : "plain"; });

} // namespace
} // namespace velto
