#pragma once
// The program's calls of the shell's opener, watched from inside its
// process: none may run inside one of the web view's handlers, where the
// shell's own boxes and message loops would run the program's queued work
// within the handler. Each call is recorded as
// "shell-call<TAB><function>[ no-ui][ no-async]<TAB><file>" (the flags of
// ShellExecuteExW that keep the shell's boxes away and have it done with the
// handler on return) and passed on to the system; one made inside a handler
// is recorded first as "shell-call-in-handler<TAB><handler>".

namespace velto::standin {

// Puts the watch in the program's imports, once; it stays for the process.
void watch_shell_calls();

} // namespace velto::standin
