// What the wine runner's test starts: a Windows test program, so it marks
// its start as they do.
//   velto-runner-probe echo          copies its input to its output, ends with 0
//   velto-runner-probe fail-on-input reads its input to the end and ends, without
//                                    a word, with 1 when there was any, else 0
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    const bool echo = argc > 1 && std::strcmp(argv[1], "echo") == 0;
    bool any = false;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) {
        any = true;
        if (echo) std::fwrite(buffer, 1, got, stdout);
    }
    return !echo && any ? 1 : 0;
}
