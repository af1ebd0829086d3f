#pragma once
// Runs a program from the build tree as a child process and collects what it
// printed, for end-to-end tests. The child, and on Windows whatever it starts,
// ends with the test program.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velto::test {

struct ProgramRun {
    int exit_code = -1; // 128 + signal when killed by a signal (Linux)
    // As printed; on Windows each "\r\n" is read as "\n".
    std::string out;
    std::string err;
    bool timed_out = false;
};

struct ProgramOptions {
    // Set (or, with nullopt, remove) these variables in the child's environment.
    std::map<std::string, std::optional<std::string>> env;
    std::string input;              // written to standard input, then closed
    std::optional<std::string> cwd; // working folder
    std::chrono::milliseconds timeout{60000};
};

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const ProgramOptions& options = {});

// A program built into build/bin (or build/bin/sanitized), with ".exe" on Windows.
std::string bin_path(const std::string& name, bool sanitized = false);

// The builds of a program the end-to-end tests run: the plain one, and on
// Linux the sanitized one too (Windows has no sanitized build).
#ifdef _WIN32
inline constexpr bool kProgramVariants[] = {false};
#else
inline constexpr bool kProgramVariants[] = {false, true};
#endif

} // namespace velto::test
