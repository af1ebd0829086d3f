#pragma once
// A fake /proc, /sys and /dev tree in a temporary folder, for SystemInfo.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace velto::test {

struct FakeProcess {
    std::uint32_t pid = 0;
    std::string comm;
    char state = 'S';
    std::uint64_t utime = 0;
    std::uint64_t stime = 0;
    std::uint64_t threads = 1;
    std::uint64_t start_time = 1000;
    std::uint64_t flags = 4194304;       // the kernel's flags: 0x00200000 marks its own threads
    std::uint64_t rss_pages = 0;         // the kernel's running count in stat
    std::uint64_t resident_pages = 0;    // the exact figure in statm
    std::optional<std::string> exe = {}; // symbolic link target
    std::string cmdline = {};            // arguments separated by NUL
};

class ProcFixture {
public:
    const std::filesystem::path& root() const { return dir_.path(); }

    void write(const std::string& relative, const std::string& content) const { dir_.write(relative, content); }
    void remove(const std::string& relative) const { std::filesystem::remove_all(dir_.path() / relative); }
    void link(const std::string& relative, const std::string& target) const
    {
        std::filesystem::path at = dir_.path() / relative;
        std::filesystem::create_directories(at.parent_path());
        std::filesystem::remove(at);
        std::filesystem::create_symlink(target, at);
    }

    static std::string stat_line(const FakeProcess& p)
    {
        // Fields 3 to 24 of /proc/<pid>/stat; the ones we do not read are filler.
        std::string line = std::to_string(p.pid) + " (" + p.comm + ") " + p.state + " 1 1 1 0 -1 " +
                           std::to_string(p.flags) + " 100 0 0 0 ";
        line +=
            std::to_string(p.utime) + " " + std::to_string(p.stime) + " 0 0 20 0 " + std::to_string(p.threads) + " 0 ";
        line += std::to_string(p.start_time) + " 1000000 " + std::to_string(p.rss_pages);
        line += " 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0\n";
        return line;
    }

    // Writes a process's files in place, as the kernel shows a live
    // process's new figures through descriptors kept open on them. A new
    // folder counts as a fork, as the kernel counts it.
    void add_process(const FakeProcess& p) const
    {
        const std::string folder = "proc/" + std::to_string(p.pid);
        if (!std::filesystem::exists(root() / folder)) count_fork();
        write(folder + "/stat", stat_line(p));
        write(folder + "/statm", "1000 " + std::to_string(p.resident_pages) + " 10 5 0 200 0\n");
        write(folder + "/cmdline", p.cmdline);
        if (p.exe)
            link(folder + "/exe", *p.exe);
        else
            remove(folder + "/exe");
    }

    // Ends a process as far as a reader can tell: its kept descriptors read
    // nothing any more (the kernel answers ESRCH) and its folder is gone.
    void end_process(std::uint32_t pid) const
    {
        const std::string folder = "proc/" + std::to_string(pid);
        for (const char* file : {"/stat", "/statm"}) std::filesystem::resize_file(root() / (folder + file), 0);
        remove(folder);
    }

    // "cpu" lines from (total, idle) tick pairs per processor.
    void set_cpu_ticks(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& processors) const
    {
        std::uint64_t all_busy = 0, all_idle = 0;
        std::string lines;
        for (std::size_t i = 0; i < processors.size(); ++i) {
            const auto [total, idle] = processors[i];
            all_busy += total - idle;
            all_idle += idle;
            lines += "cpu" + std::to_string(i) + " " + std::to_string(total - idle) + " 0 0 " + std::to_string(idle) +
                     " 0 0 0 0 0 0\n";
        }
        cpu_lines_ = "cpu  " + std::to_string(all_busy) + " 0 0 " + std::to_string(all_idle) + " 0 0 0 0 0 0\n" + lines;
        write_stat();
    }

    // The machine's fork count moves without a process of the tree appearing.
    void count_fork() const
    {
        ++forks_;
        if (cpu_lines_) write_stat();
    }

private:
    void write_stat() const
    {
        write("proc/stat",
              *cpu_lines_ + "intr 12345 0 0\nctxt 999\nbtime 1700000000\nprocesses " + std::to_string(forks_) + "\n");
    }

    TempDir dir_;
    mutable std::optional<std::string> cpu_lines_;
    mutable std::uint64_t forks_ = 4242;
};

} // namespace velto::test
