#pragma once
// Undoing a step in progress when the program is ended from outside (Ctrl+C,
// a closed terminal, kill) or crashes: while an InterruptCleanup lives, the
// end's clean-up (platform/termination.hpp, its last step) kills and reaps
// the registered child (and all it started) and deletes the registered
// file, then the program ends as it would have.
//
// Registering a child or a file does nothing more than note it: without an
// InterruptCleanup in place (the desktop program's installs) no end undoes
// it.

#include <cstddef>
#include <filesystem>

namespace velto::platform {

class InterruptCleanup {
public:
    InterruptCleanup();  // registers the clean-up
    ~InterruptCleanup(); // and removes it, with the last one
    InterruptCleanup(const InterruptCleanup&) = delete;
    InterruptCleanup& operator=(const InterruptCleanup&) = delete;
};

// At most one child and one file are registered at a time; setting replaces.
void set_interrupt_child(int pid);
void clear_interrupt_child();
void set_interrupt_file(const std::filesystem::path& path);
void clear_interrupt_file();

// Holds the requests to end (SIGINT, SIGTERM, SIGHUP, SIGQUIT; on Windows
// the console's events) back while it lives, so a step and its registration,
// or the steps of a commit, happen as one: a signal that arrives meanwhile
// is acted on when it ends.
class HeldSignals {
public:
    HeldSignals();
    ~HeldSignals();
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

private:
    alignas(std::max_align_t) unsigned char previous_[128]; // the signal mask before (a sigset_t)
};

} // namespace velto::platform
