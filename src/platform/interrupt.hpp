#pragma once
// Undoing a step in progress when the user ends the program with a signal
// (Ctrl+C, a closed terminal, kill): while an InterruptCleanup lives, SIGINT,
// SIGTERM, SIGHUP and SIGQUIT first kill and reap the registered child (and
// its process group) and delete the registered file, then end the program as
// the signal would have. A signal the program ignored stays ignored.
//
// Registering costs nothing when no InterruptCleanup is in place: a program
// that handles these signals itself (the desktop program) is not touched.

#include <cstddef>
#include <filesystem>

namespace velto::platform {

class InterruptCleanup {
public:
    InterruptCleanup();  // installs the handlers
    ~InterruptCleanup(); // puts the previous handlers back
    InterruptCleanup(const InterruptCleanup&) = delete;
    InterruptCleanup& operator=(const InterruptCleanup&) = delete;
};

// At most one child and one file are registered at a time; setting replaces.
void set_interrupt_child(int pid);
void clear_interrupt_child();
void set_interrupt_file(const std::filesystem::path& path);
void clear_interrupt_file();

// Holds those signals back while it lives, so a step and its registration,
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
