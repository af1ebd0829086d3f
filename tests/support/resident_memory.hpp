#pragma once
// This process's resident set, for the benchmarks and soak runs that watch
// their own memory.

#include <fstream>
#include <string>

namespace velto::test {

// In MiB; 0 when /proc/self/status has no VmRSS line.
inline double resident_mib()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kib = 0;
            status >> kib;
            return kib / 1024.0;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

} // namespace velto::test
