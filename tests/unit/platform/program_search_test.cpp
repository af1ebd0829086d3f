// Which file a Windows child is started from: only the file named, or one
// in PATH's absolute folders; never one that the current folder or the
// program's own folder would offer; never a batch file.
#include <gtest/gtest.h>

#include <vector>
#include <string>

#include "platform/program_search.hpp"

namespace velto {
namespace {

using platform::FoundProgram;
using Kind = FoundProgram::Kind;

// Files a test machine holds. "gauge.exe" and "plant.exe" sit in the
// current folder (a relative name finds them there only through a search
// that must not happen); C:\tools.exe is a folder, not a file.
const std::vector<std::string> kFiles = {
    R"(C:\Program Files\Gauge\gauge.exe)",
    R"(C:\bin\gauge.exe)",
    R"(C:\bin\both.com)",
    R"(C:\bin\both.exe)",
    R"(C:\bin\noext)",
    R"(C:\late\late.exe)",
    R"(C:\scripts\tool.cmd)",
    R"(C:\later\tool.exe)",
    R"(\\server\share\remote.exe)",
    R"(C:\quoted dir\q.exe)",
    "gauge.exe",
    "plant.exe",
    R"(.\plant.exe)",
    R"(sub\plant.exe)",
    R"(rel\plant.exe)",
    R"(C:\run.bat)",
    R"(C:\tools.exe)",
};

// Names compare as on Windows: whatever their case.
std::string lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool is_file(const std::string& path)
{
    for (const std::string& file : kFiles)
        if (lower(file) == lower(path)) return file != R"(C:\tools.exe)";
    return false;
}

struct Case {
    const char* what;
    const char* program;
    const char* path;
    const char* extensions;
    Kind kind;
    const char* file;
};

const Case kCases[] = {
    // A name with a folder part is the file named.
    {"absolute path", R"(C:\Program Files\Gauge\gauge.exe)", "", "", Kind::Found,
     R"(C:\Program Files\Gauge\gauge.exe)"},
    {"absolute path, missing", R"(C:\Program Files\Gauge\none.exe)", R"(C:\bin)", "", Kind::NotFound, ""},
    {"absolute path without extension", R"(C:\bin\gauge)", "", "", Kind::Found, R"(C:\bin\gauge.EXE)"},
    {"network share", R"(\\server\share\remote.exe)", "", "", Kind::Found, R"(\\server\share\remote.exe)"},
    {"relative path, as written", R"(sub\plant.exe)", R"(C:\bin)", "", Kind::Found, R"(sub\plant.exe)"},
    {"a folder is no program", R"(C:\tools.exe)", "", "", Kind::NotFound, ""},
    // A bare name: PATH's folders, in order, each with PATHEXT's extensions in order.
    {"bare name on PATH", "gauge", R"(C:\empty;C:\bin)", ".COM;.EXE", Kind::Found, R"(C:\bin\gauge.EXE)"},
    {"bare name with extension", "gauge.exe", R"(C:\bin)", ".COM", Kind::Found, R"(C:\bin\gauge.exe)"},
    {"PATHEXT order", "both", R"(C:\bin)", ".EXE;.COM", Kind::Found, R"(C:\bin\both.EXE)"},
    {"default PATHEXT", "both", R"(C:\bin)", "", Kind::Found, R"(C:\bin\both.COM)"},
    {"folder written with a separator", "late", R"(C:\late\)", "", Kind::Found, R"(C:\late\late.EXE)"},
    {"quoted PATH folder", "q", R"("C:\quoted dir";C:\bin)", "", Kind::Found, R"(C:\quoted dir\q.EXE)"},
    {"empty PATH entries", "late", R"(;;C:\late;)", "", Kind::Found, R"(C:\late\late.EXE)"},
    {"no extension, not tried bare", "noext", R"(C:\bin)", ".EXE", Kind::NotFound, ""},
    // Never the current folder: not by itself, not through a relative PATH entry.
    {"current folder alone", "gauge.exe", "", "", Kind::NotFound, ""},
    {"current folder before PATH", "plant.exe", R"(C:\bin)", "", Kind::NotFound, ""},
    {"dot on PATH", "plant", R"(.;C:\bin)", ".EXE", Kind::NotFound, ""},
    {"relative PATH entries", "plant", R"(rel;sub;\;C:)", ".EXE", Kind::NotFound, ""},
    {"empty name", "", R"(C:\bin)", "", Kind::NotFound, ""},
    // Batch files are refused, named or found.
    {"named batch file", R"(C:\run.bat)", "", "", Kind::BatchFile, R"(C:\run.bat)"},
    {"named batch file, upper case", R"(C:\missing\RUN.CMD)", "", "", Kind::BatchFile, R"(C:\missing\RUN.CMD)"},
    {"bare batch name", "run.bat", R"(C:\)", "", Kind::BatchFile, "run.bat"},
    {"batch file found first", "tool", R"(C:\scripts;C:\later)", ".COM;.EXE;.BAT;.CMD", Kind::BatchFile,
     R"(C:\scripts\tool.CMD)"},
};

TEST(WindowsProgramSearch, FindsOnlyTheFileNamedOrOneOnPath)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const FoundProgram found = platform::find_windows_program(c.program, {c.path, c.extensions, is_file});
        EXPECT_EQ(found.kind, c.kind);
        EXPECT_EQ(found.file, c.file);
    }
}

} // namespace
} // namespace velto
