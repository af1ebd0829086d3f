// velto-fake-plugin MODE [options] [anything else, ignored]
//
// Modes:
//   answer           one reply per poll
//   silent           reads polls, never answers
//   crash            answers --polls N polls, then exits with 3
//   two-lines        two reply lines per poll
//   partial          first poll: a reply without its line feed, then exit
//   garbage          answers every poll with a line that is not JSON
//   latin1           answers every poll with a line that is not UTF-8
//   huge             first poll: a 2 MiB line; later polls: normal replies
//   deep             answers with JSON nested 100000 levels deep
//   flood            reads its first poll, then writes 1 MiB chunks with no
//                    line feed until its output is closed
//   ignore-shutdown  answers polls; ignores the shutdown line, the end of
//                    its input and SIGTERM, and keeps running
//   deaf             never reads its input; sleeps until killed
//   exit             exits at once without reading or writing
//   fork-helper      starts a helper process that sleeps forever, then answers
//   setsid-helper    the same, but the helper leaves for a session of its own
//   daemon-helper    the same, but the helper starts a process in a session of
//                    its own and exits (the classic double fork): that one
//                    sleeps forever
//   stubborn         ignores SIGTERM, never reads its input, starts a helper
//                    that does the same; both sleep until killed
// On Windows a helper is a second copy of this program in mode `helper`
// (it inherits the standard streams, as a forked one would).
// Options:
//   --name N --version V --description D --author A   manifest fields
//   --manifest-from K    the manifest only from the K-th reply on
//   --annotate P:L:C:S   an annotation (pid, label, category, ai_state; empty = absent)
//   --entry K:V:S        an entry (key, value, style) of the reply's one panel
//   --metric L:V:U       a metric (label, value as a JSON number, unit)
//   --polls N            for crash
//   --delay-ms D         wait before each reply
//   --late-poll K        only before the reply to poll K (with --delay-ms)
//   --replied FILE       append N to FILE once the reply to poll N is written
//   --skip N             leave the first N polls unanswered
//   --stderr-flood       write 1 MiB to standard error before each reply
//   --describe-args      the manifest's description lists every argument
//   --pid-dir DIR        create DIR/<pid> at start (helpers too)
//   --record FILE        append every line read to FILE
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>
#ifdef _WIN32
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <shellapi.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

struct Options {
    std::string mode;
    std::string name, version, description, author;
    bool has_manifest = false;
    int manifest_from = 1;
    std::vector<std::string> annotations;
    std::vector<std::string> entries;
    std::vector<std::string> metrics;
    int polls = 1;
    int delay_ms = 0;
    int late_poll = 0;
    std::string replied;
    int skip = 0;
    bool stderr_flood = false;
    std::string pid_dir;
    std::string record;
};

std::string quote(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
            continue;
        }
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

#ifdef _WIN32
int own_pid() { return ::_getpid(); }

// Binary streams: no carriage return before a line feed.
int write_stream(int fd, const char* bytes, std::size_t size)
{
    return ::_write(fd, bytes, static_cast<unsigned>(std::min<std::size_t>(size, 1 << 20)));
}

void sleep_forever()
{
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// The arguments as UTF-8: the narrow ones are in the ANSI code page, which
// loses what it cannot show.
std::vector<std::string> arguments(int argc, char** argv)
{
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv + 1, argv + argc);
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i) {
        const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), size, nullptr, nullptr);
        arg.resize(arg.size() - 1);
        args.push_back(std::move(arg));
    }
    ::LocalFree(wide);
    return args;
}

// A helper that sleeps forever, holding the standard streams it inherits.
void start_helper(const char* self, const std::string& pid_dir)
{
    // The runtime joins the arguments with blanks, unquoted.
    const std::string quoted_self = std::string("\"") + self + "\"";
    const std::string quoted_dir = "\"" + pid_dir + "\"";
    std::vector<const char*> argv{quoted_self.c_str(), "helper"};
    if (!pid_dir.empty()) {
        argv.push_back("--pid-dir");
        argv.push_back(quoted_dir.c_str());
    }
    argv.push_back(nullptr);
    if (::_spawnv(_P_NOWAIT, self, argv.data()) == -1) std::_Exit(6);
}
#else
int own_pid() { return static_cast<int>(::getpid()); }

int write_stream(int fd, const char* bytes, std::size_t size) { return static_cast<int>(::write(fd, bytes, size)); }

void sleep_forever()
{
    for (;;) ::pause();
}

std::vector<std::string> arguments(int argc, char** argv) { return std::vector<std::string>(argv + 1, argv + argc); }
#endif

void write_out(const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const int n = write_stream(1, bytes.data() + done, bytes.size() - done);
        if (n <= 0) std::_Exit(4);
        done += static_cast<std::size_t>(n);
    }
}

void note_pid(const Options& o)
{
    if (o.pid_dir.empty()) return;
    std::ofstream(o.pid_dir + "/" + std::to_string(own_pid())) << own_pid() << "\n";
}

// "a:b:c" as {"a", "b", "c"}, padded with empty parts to `count`.
std::vector<std::string> fields(const std::string& text, std::size_t count)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : text + ":") {
        if (c == ':') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.resize(count);
    return parts;
}

std::string reply(const Options& o, int number)
{
    std::string out = "{\"status\":" + quote("poll #" + std::to_string(number));
    if (o.has_manifest && number >= o.manifest_from) {
        out += ",\"manifest\":{\"name\":" + quote(o.name) + ",\"version\":" + quote(o.version) +
               ",\"description\":" + quote(o.description) + ",\"author\":" + quote(o.author) + "}";
    }
    if (!o.annotations.empty()) {
        out += ",\"process_annotations\":[";
        for (std::size_t i = 0; i < o.annotations.size(); ++i) {
            const std::vector<std::string> parts = fields(o.annotations[i], 4);
            if (i) out += ",";
            out += "{\"pid\":" + parts[0];
            if (!parts[1].empty()) out += ",\"label\":" + quote(parts[1] == "-" ? "" : parts[1]);
            if (!parts[2].empty()) out += ",\"category\":" + quote(parts[2]);
            if (!parts[3].empty()) out += ",\"ai_state\":" + quote(parts[3]);
            out += "}";
        }
        out += "]";
    }
    if (!o.entries.empty()) {
        out += ",\"panels\":[{\"id\":\"main\",\"label\":\"Main\",\"content\":[";
        for (std::size_t i = 0; i < o.entries.size(); ++i) {
            const std::vector<std::string> parts = fields(o.entries[i], 3);
            out += std::string(i ? "," : "") + "{\"key\":" + quote(parts[0]) + ",\"value\":" + quote(parts[1]) +
                   ",\"style\":" + quote(parts[2]) + "}";
        }
        out += "]}]";
    }
    if (!o.metrics.empty()) {
        out += ",\"metrics\":[";
        for (std::size_t i = 0; i < o.metrics.size(); ++i) {
            const std::vector<std::string> parts = fields(o.metrics[i], 3);
            out += std::string(i ? "," : "") + "{\"id\":" + quote("m" + std::to_string(i)) +
                   ",\"label\":" + quote(parts[0]) + ",\"value\":" + parts[1] + ",\"unit\":" + quote(parts[2]) + "}";
        }
        out += "]";
    }
    return out + "}\n";
}

} // namespace

int main(int argc, char** argv)
{
#ifdef _WIN32
    ::_setmode(0, _O_BINARY);
    ::_setmode(1, _O_BINARY);
#endif
    Options o;
    std::vector<std::string> args = arguments(argc, argv);
    if (!args.empty()) o.mode = args[0];
    std::string all_args;
    for (std::size_t i = 0; i < args.size(); ++i) all_args += (i ? " " : "") + args[i];
    for (std::size_t i = 0; i < args.size(); ++i) {
        auto next = [&]() -> std::string { return i + 1 < args.size() ? args[++i] : std::string(); };
        const std::string& a = args[i];
        if (a == "--name")
            o.name = next(), o.has_manifest = true;
        else if (a == "--version")
            o.version = next(), o.has_manifest = true;
        else if (a == "--description")
            o.description = next(), o.has_manifest = true;
        else if (a == "--author")
            o.author = next(), o.has_manifest = true;
        else if (a == "--manifest-from")
            o.manifest_from = std::atoi(next().c_str());
        else if (a == "--annotate")
            o.annotations.push_back(next());
        else if (a == "--entry")
            o.entries.push_back(next());
        else if (a == "--metric")
            o.metrics.push_back(next());
        else if (a == "--polls")
            o.polls = std::atoi(next().c_str());
        else if (a == "--skip")
            o.skip = std::atoi(next().c_str());
        else if (a == "--delay-ms")
            o.delay_ms = std::atoi(next().c_str());
        else if (a == "--late-poll")
            o.late_poll = std::atoi(next().c_str());
        else if (a == "--replied")
            o.replied = next();
        else if (a == "--stderr-flood")
            o.stderr_flood = true;
        else if (a == "--describe-args")
            o.has_manifest = true;
        else if (a == "--pid-dir")
            o.pid_dir = next();
        else if (a == "--record")
            o.record = next();
    }
    for (const std::string& a : args)
        if (a == "--describe-args") o.description = all_args;

    note_pid(o);
    if (o.mode == "exit") return 0;
    if (o.mode == "deaf") sleep_forever();
    if (o.mode == "ignore-shutdown") std::signal(SIGTERM, SIG_IGN);
#ifdef _WIN32
    if (o.mode == "helper") sleep_forever();
    if (o.mode == "stubborn" || o.mode == "fork-helper" || o.mode == "setsid-helper" || o.mode == "daemon-helper")
        start_helper(argv[0], o.pid_dir);
    if (o.mode == "stubborn") sleep_forever();
#else
    if (o.mode == "stubborn") {
        std::signal(SIGTERM, SIG_IGN); // the helper inherits it
        if (::fork() == 0) note_pid(o);
        sleep_forever();
    }
    if (o.mode == "fork-helper" || o.mode == "setsid-helper") {
        if (::fork() == 0) {
            if (o.mode == "setsid-helper") ::setsid();
            note_pid(o);
            sleep_forever();
        }
    }
    if (o.mode == "daemon-helper") {
        if (const pid_t middle = ::fork(); middle == 0) {
            ::setsid();
            if (::fork() == 0) {
                note_pid(o);
                sleep_forever();
            }
            std::_Exit(0);
        } else if (middle > 0) {
            ::waitpid(middle, nullptr, 0);
        }
    }
#endif

    std::string line;
    int number = 0;
    while (std::getline(std::cin, line)) {
        if (!o.record.empty()) std::ofstream(o.record, std::ios::app | std::ios::binary) << line << "\n";
        if (line.find("\"shutdown\"") != std::string::npos) {
            if (o.mode == "ignore-shutdown") continue;
            return 0;
        }
        ++number;
        if (o.delay_ms > 0 && (o.late_poll == 0 || o.late_poll == number))
            std::this_thread::sleep_for(std::chrono::milliseconds(o.delay_ms));
        if (o.stderr_flood) {
            std::string noise(1 << 20, 'e');
            if (write_stream(2, noise.data(), noise.size()) < 0) return 5;
        }
        if (o.mode == "silent" || number <= o.skip) continue;
        if (o.mode == "partial") {
            write_out("{\"status\":\"partial\"}");
            return 0;
        }
        if (o.mode == "garbage") {
            write_out("not json \x1b[31mred\x1b[0m\n");
            continue;
        }
        if (o.mode == "latin1") {
            write_out("{\"status\":\"caf\xe9\"}\n");
            continue;
        }
        if (o.mode == "deep") {
            write_out(std::string(100000, '[') + std::string(100000, ']') + "\n");
            continue;
        }
        if (o.mode == "flood") {
            const std::string chunk(std::size_t{1} << 20, 'f');
            for (;;) write_out(chunk);
        }
        if (o.mode == "huge" && number == 1) {
            write_out("{\"status\":\"" + std::string(2 << 20, 'x') + "\"}\n");
            continue;
        }
        write_out(reply(o, number));
        if (o.mode == "two-lines") write_out("{\"status\":\"extra #" + std::to_string(number) + "\"}\n");
        if (!o.replied.empty()) std::ofstream(o.replied, std::ios::app | std::ios::binary) << number << "\n";
        if (o.mode == "crash" && number >= o.polls) return 3;
    }
    if (o.mode == "ignore-shutdown") sleep_forever();
    return 0;
}
