// Stands in for a running Velto program in the setup's test: started from
// the install folder, it holds its own file there, as every running program
// does, until it is ended. It creates the file its argument names once it
// runs, so the test knows when. It ends by itself after ten minutes in case
// the test does not get to it.
#include <windows.h>

int wmain(int argc, wchar_t** argv)
{
    if (argc > 1) {
        HANDLE started =
            ::CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (started == INVALID_HANDLE_VALUE) return 1;
        ::CloseHandle(started);
    }
    ::Sleep(10 * 60 * 1000);
    return 0;
}
