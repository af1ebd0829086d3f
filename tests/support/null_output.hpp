#pragma once
// The null device opened for writing: an output for the terminal that takes
// every byte and shows none.

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "platform/console.hpp"

namespace velto::test {

class NullOutput {
public:
#ifdef _WIN32
    NullOutput() : fd_(::_open("NUL", _O_WRONLY | _O_BINARY)) {}
    ~NullOutput() { ::_close(fd_); }
    // The system's handle behind the descriptor.
    platform::ConsoleHandle handle() const { return platform::ConsoleHandle(::_get_osfhandle(fd_)); }
#else
    NullOutput() : fd_(::open("/dev/null", O_WRONLY | O_CLOEXEC)) {}
    ~NullOutput() { ::close(fd_); }
    platform::ConsoleHandle handle() const { return platform::ConsoleHandle(fd_); }
#endif
    NullOutput(const NullOutput&) = delete;
    NullOutput& operator=(const NullOutput&) = delete;

private:
    int fd_;
};

} // namespace velto::test
