// A process that only sleeps, for the kill test to find and end; it ends by
// itself after ten minutes in case the test does not get to it.
#include <windows.h>

int main()
{
    ::Sleep(10 * 60 * 1000);
    return 0;
}
