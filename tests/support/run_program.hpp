#pragma once
// Runs a program from the build tree as a child process and collects what it
// printed, for end-to-end tests.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velto::test {

struct ProgramRun {
    int exit_code = -1; // 128 + signal when killed by a signal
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

// A program built into build/bin (or build/bin/sanitized).
std::string bin_path(const std::string& name, bool sanitized = false);

} // namespace velto::test
