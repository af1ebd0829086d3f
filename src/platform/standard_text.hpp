#pragma once
// The programs' text outside the full screen (help, usage errors, error
// reports, the plugins command's answers), written through std::cout and
// std::cerr.
//
// A Windows console reads bytes in its code page, not as UTF-8: there the
// two streams are given a buffer that hands the console UTF-16, and a file
// or a pipe the UTF-8 bytes as they are. On Linux the streams stay as they
// are: the terminal reads UTF-8.

namespace velto::platform {

// Once, at the start of a program, before anything is written.
void use_console_text_streams();

} // namespace velto::platform
