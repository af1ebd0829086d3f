// A stand-in for the terminal program, for testing the terminal guard from
// outside: it takes the terminal (raw mode, alternate screen), draws a frame,
// writes its pid to <folder>/ready and waits. The key "x" makes it end the
// way its mode names; signals come from the test. In "events" mode it logs
// every event to <folder>/events instead, until "x".
//
//   velto-term-probe quit|error|panic|abort|wait|events <folder>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <variant>

#include <unistd.h>

#include "core/panic.hpp"
#include "term/events.hpp"
#include "term/session.hpp"
#include "term/terminal.hpp"

namespace {

using namespace velto;
using namespace velto::term;

void log_event(std::ofstream& log, const Event& event)
{
    if (const KeyPress* press = std::get_if<KeyPress>(&event); press != nullptr) {
        const Key* key = &press->key;
        log << "key " << static_cast<int>(key->code) << ' ' << static_cast<std::uint32_t>(key->ch) << ' '
            << static_cast<int>(key->mods) << (key->pasted ? " pasted" : "") << std::endl;
    } else {
        log << "resize " << std::get<Resize>(event).size.cols << 'x' << std::get<Resize>(event).size.rows << std::endl;
    }
}

Status run(const std::string& mode, const std::string& folder)
{
    auto session = Session::enter();
    if (!session) return std::move(session).error();
    Terminal terminal;
    if (auto drawn = terminal.draw([&](Buffer& frame) {
            frame.set_string(0, 0, "probe " + mode, Style{.fg = Color::hex(0x38BDF8), .bold = true});
        });
        !drawn)
        return drawn;
    std::ofstream(folder + "/ready") << ::getpid() << std::endl;

    std::ofstream log;
    if (mode == "events") log.open(folder + "/events");
    EventReader reader;
    for (;;) {
        auto event = reader.poll_event(std::chrono::milliseconds(16));
        if (!event) return std::move(event).error();
        if (!*event) continue;
        if (mode == "events") log_event(log, **event);
        const KeyPress* press = std::get_if<KeyPress>(&**event);
        if (!press || press->key != Key{KeyCode::Char, 'x', ModNone}) continue;
        if (mode == "error") return Error("the probe failed on purpose").context("running the probe");
        if (mode == "panic") panic("the probe gave up");
        if (mode == "abort") std::abort();
        if (mode == "quit" || mode == "events") return session->leave();
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: velto-term-probe MODE FOLDER\n");
        return 2;
    }
    const Status result = run(argv[1], argv[2]);
    if (!result) {
        std::fputs(result.error().report().c_str(), stderr);
        std::fputc('\n', stderr);
        return 1;
    }
    return 0;
}
