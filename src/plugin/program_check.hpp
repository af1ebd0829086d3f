#pragma once
// Whether a file is a program the system starts directly, judged by its
// first bytes, before it is installed as a plugin: a text file copied with
// execute permission would only fail to start, again and again.

#include <optional>
#include <string>
#include <string_view>

namespace velto {

enum class ProgramSystem { Posix, Windows };

#ifdef _WIN32
inline constexpr ProgramSystem kThisProgramSystem = ProgramSystem::Windows;
#else
inline constexpr ProgramSystem kThisProgramSystem = ProgramSystem::Posix;
#endif

// How many first bytes the judgement needs: a script's interpreter line.
inline constexpr std::size_t kProgramHeadBytes = 512;

// Why `system` cannot start the file directly, or nothing when it can.
// `file_name` is the file's own name, `head` its first bytes (up to
// kProgramHeadBytes). On a POSIX system a program is an ELF executable or a
// script whose first line names its interpreter (#!); on Windows an
// executable image ("MZ"), and never a batch file, which only cmd.exe runs.
std::optional<std::string> unrunnable_reason(std::string_view file_name, std::string_view head,
                                             ProgramSystem system = kThisProgramSystem);

// The interpreter a script's first line names ("#!/usr/bin/env python3"
// names /usr/bin/env), or nothing for a file that is no such script.
std::optional<std::string> script_interpreter(std::string_view head);

// The plugin's name when it comes from its file: the file name, without
// ".exe" (any letter case), which names no plugin but the Windows program.
std::string name_from_file(std::string_view file_name);

} // namespace velto
