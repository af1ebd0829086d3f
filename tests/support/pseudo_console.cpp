/*
 * Creates a pseudo console through kernel32 functions looked up at run time, attaches this test
 * program to it with the help of a short-lived child process, and opens its input buffer in raw
 * mode, so tests can write key records into it and count what is still unread. The constructor
 * builds each resource in State in turn and throws std::runtime_error, with the system's error
 * code, at the first step that fails. State's destructor releases whatever was made, in the order
 * the console needs. close() ends the console early, and the destructor then skips what close()
 * has already released.
 */
#ifdef _WIN32
#include "support/pseudo_console.hpp"

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

namespace velto::test {
namespace {

// The pseudo console functions, looked up as the system has them.
using PseudoConsoleHandle = void*;
using CreatePseudoConsoleFunction = HRESULT(WINAPI*)(COORD, HANDLE, HANDLE, DWORD, PseudoConsoleHandle*);
using ClosePseudoConsoleFunction = void(WINAPI*)(PseudoConsoleHandle);
constexpr DWORD_PTR kPseudoConsoleAttribute = 0x00020016;

// Resolves a kernel32 export by name and casts it to the given function-pointer type. A missing
// module or export throws with the function's name, so the test fails with that message instead of
// calling a null pointer.
template <class Function>
Function kernel_function(const char* name)
{
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    const FARPROC found = kernel != nullptr ? ::GetProcAddress(kernel, name) : nullptr;
    if (found == nullptr) throw std::runtime_error(std::string("the system has no ") + name);
    return reinterpret_cast<Function>(reinterpret_cast<void*>(found));
}

// Reads GetLastError when it throws, so it must follow the failing call directly; the attach path
// restores its saved error with SetLastError first for that reason.
[[noreturn]] void fail(const std::string& step)
{
    throw std::runtime_error(step + " failed with system error " + std::to_string(::GetLastError()));
}

// Each char becomes one wchar_t of the same value, which keeps ASCII text unchanged.
std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

} // namespace

// Null handles, INVALID_HANDLE_VALUE and a false flag mark steps that never ran. The destructor
// can therefore run after a constructor that threw partway, since the unique_ptr member is already
// built at that point.
struct PseudoConsole::State {
    HANDLE input_read = nullptr;
    HANDLE input_write = nullptr;
    HANDLE output_read = nullptr;
    HANDLE output_write = nullptr;
    PseudoConsoleHandle console = nullptr;
    HANDLE input = INVALID_HANDLE_VALUE; // CONIN$ once attached
    bool attached = false;
    std::thread drain; // what the console writes to its output pipe, thrown away

    // Order matters here: leave the console, close CONIN$, then close the pseudo console, which
    // waits while the drain still reads its output. Next the pipe ends are closed so the drain's
    // ReadFile ends, the drain is joined, and only then is the read end it used closed.
    ~State()
    {
        if (attached) ::FreeConsole();
        if (input != INVALID_HANDLE_VALUE) ::CloseHandle(input);
        // Closing waits for its output to be read: the drain ends with it.
        if (console != nullptr) kernel_function<ClosePseudoConsoleFunction>("ClosePseudoConsole")(console);
        for (HANDLE h : {input_read, input_write, output_write})
            if (h != nullptr) ::CloseHandle(h);
        if (drain.joinable()) drain.join();
        if (output_read != nullptr) ::CloseHandle(output_read);
    }
};

PseudoConsole::PseudoConsole() : state_(std::make_unique<State>())
{
    State& s = *state_;
    if (!::CreatePipe(&s.input_read, &s.input_write, nullptr, 0) ||
        !::CreatePipe(&s.output_read, &s.output_write, nullptr, 0))
        fail("creating the console's pipes");
    // Takes the read handle by value and reads until ReadFile fails or returns zero bytes; without
    // it the console could block on a full output pipe.
    s.drain = std::thread([read = s.output_read] {
        char bytes[4096];
        DWORD got = 0;
        while (::ReadFile(read, bytes, sizeof bytes, &got, nullptr) && got > 0) {}
    });
    // 80 columns by 25 rows; the console reads key input from input_read and writes its output to
    // output_write.
    const HRESULT created = kernel_function<CreatePseudoConsoleFunction>("CreatePseudoConsole")(
        COORD{80, 25}, s.input_read, s.output_write, 0, &s.console);
    if (FAILED(created)) throw std::runtime_error("creating a pseudo console failed: " + std::to_string(created));

    // A program can only attach to a console that has a process in it: a
    // child that sleeps (and reads nothing), for as long as the attach takes.
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    // The first InitializeProcThreadAttributeList call only reports the size needed for one
    // attribute; this buffer holds the list for the second call.
    std::vector<char> attributes(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size) ||
        !::UpdateProcThreadAttribute(list, 0, kPseudoConsoleAttribute, s.console, sizeof s.console, nullptr, nullptr))
        fail("preparing the console's process");
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.lpAttributeList = list;
    // Mutable wide text, because CreateProcessW may write into its command line buffer.
    std::wstring command = L"\"" + wide(std::string(VELTO_TEST_BIN_DIR) + "/velto-fake-plugin.exe") + L"\" deaf";
    PROCESS_INFORMATION child{};
    const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                                          EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo, &child);
    ::DeleteProcThreadAttributeList(list);
    if (!started) fail("starting the console's process");

    ::FreeConsole();
    // The child attaches while it starts up: try until it has.
    bool attached = false;
    // Up to 500 tries, 10 ms apart: about five seconds before giving up.
    for (int tries = 0; tries < 500 && !attached; ++tries) {
        attached = ::AttachConsole(child.dwProcessId) != 0;
        if (!attached) ::Sleep(10);
    }
    // Saved before TerminateProcess and the handle calls overwrite it; the child is ended either
    // way, since it was only needed for the attach.
    const DWORD attach_error = ::GetLastError();
    ::TerminateProcess(child.hProcess, 0);
    ::WaitForSingleObject(child.hProcess, INFINITE);
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
    if (!attached) {
        ::SetLastError(attach_error);
        fail("attaching to the pseudo console");
    }
    s.attached = true;
    // CONIN$ names the input buffer of the console this process is attached to now.
    s.input = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    if (s.input == INVALID_HANDLE_VALUE) fail("opening the console's input");
    // Raw, as the program's full screen sets it: Ctrl+C stays a key record.
    if (!::SetConsoleMode(s.input, ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS)) fail("setting the console's mode");
}

PseudoConsole::~PseudoConsole() = default;

platform::ConsoleHandle PseudoConsole::input() const
{
    return platform::ConsoleHandle(reinterpret_cast<platform::ConsoleHandle::Native>(state_->input));
}

void PseudoConsole::type(std::span<const platform::ConsoleKeyRecord> keys)
{
    // Records go in batches of at most 1024; for example, 2500 keys are written as 1024, 1024 and
    // 452.
    constexpr std::size_t kPerWrite = 1024;
    std::vector<INPUT_RECORD> records;
    for (std::size_t at = 0; at < keys.size(); at += kPerWrite) {
        records.clear();
        for (std::size_t i = at; i < keys.size() && i < at + kPerWrite; ++i) {
            INPUT_RECORD record{};
            record.EventType = KEY_EVENT;
            record.Event.KeyEvent.bKeyDown = keys[i].down ? TRUE : FALSE;
            record.Event.KeyEvent.wRepeatCount = keys[i].repeat;
            record.Event.KeyEvent.wVirtualKeyCode = keys[i].virtual_key;
            record.Event.KeyEvent.uChar.UnicodeChar = static_cast<WCHAR>(keys[i].unit);
            record.Event.KeyEvent.dwControlKeyState = keys[i].modifiers;
            records.push_back(record);
        }
        // Some consoles report fewer records written than they took.
        DWORD written = 0;
        if (!::WriteConsoleInputW(state_->input, records.data(), static_cast<DWORD>(records.size()), &written))
            fail("typing into the console");
    }
}

std::size_t PseudoConsole::unread() const
{
    DWORD count = 0;
    // The count covers every record still in the buffer, not only key records.
    if (!::GetNumberOfConsoleInputEvents(state_->input, &count)) fail("counting the console's input");
    return count;
}

void PseudoConsole::close()
{
    State& s = *state_;
    // Left first: a console that goes away ends the programs still in it.
    if (s.attached && ::FreeConsole()) s.attached = false;
    if (s.console != nullptr) kernel_function<ClosePseudoConsoleFunction>("ClosePseudoConsole")(s.console);
    // Cleared so the destructor does not close the pseudo console a second time.
    s.console = nullptr;
}

} // namespace velto::test
#endif
