#include "platform/interrupt.hpp"

namespace velto::platform {

InterruptCleanup::InterruptCleanup() = default;

InterruptCleanup::~InterruptCleanup() = default;

void set_interrupt_child(int) {}

void clear_interrupt_child() {}

void set_interrupt_file(const std::filesystem::path&) {}

void clear_interrupt_file() {}

HeldSignals::HeldSignals() : previous_{} {}

HeldSignals::~HeldSignals() = default;

} // namespace velto::platform
