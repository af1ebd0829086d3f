// A save meets a file that another program (an indexer, an antivirus, a
// sync tool) holds open for a moment: the replace is tried again while the
// file is held, and the save succeeds once it is let go.
#ifdef _WIN32

#include <windows.h>

#include <filesystem>
#include <iterator>
#include <numeric>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/held_file_retry.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;

TEST(HeldFileRetry, TriesAgainOnlyWhileAnotherProgramHoldsTheFile)
{
    struct Case {
        const char* what;
        std::vector<DWORD> answers; // the attempts' answers, in order; the last one repeats
        std::size_t tries;
        DWORD result;
    };
    const Case cases[] = {
        {"done at once", {ERROR_SUCCESS}, 1, ERROR_SUCCESS},
        {"a sharing violation, then let go", {ERROR_SHARING_VIOLATION, ERROR_SUCCESS}, 2, ERROR_SUCCESS},
        {"access denied twice, then let go",
         {ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, ERROR_SUCCESS},
         3,
         ERROR_SUCCESS},
        {"a lock violation, then let go", {ERROR_LOCK_VIOLATION, ERROR_SUCCESS}, 2, ERROR_SUCCESS},
        {"a missing folder is no one's hold", {ERROR_PATH_NOT_FOUND}, 1, ERROR_PATH_NOT_FOUND},
        {"held, then a different failure", {ERROR_SHARING_VIOLATION, ERROR_DISK_FULL}, 2, ERROR_DISK_FULL},
        {"held for good", {ERROR_SHARING_VIOLATION}, 9, ERROR_SHARING_VIOLATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t tries = 0;
        std::vector<DWORD> pauses;
        const DWORD result =
            platform::win::retry_while_held([&] { return c.answers[std::min(tries++, c.answers.size() - 1)]; },
                                            [&](DWORD ms) { pauses.push_back(ms); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(tries, c.tries);
        EXPECT_EQ(pauses.size(), tries - 1) << "a pause between tries, none after the last";
        const DWORD waited = std::accumulate(pauses.begin(), pauses.end(), DWORD{0});
        EXPECT_LE(waited, 2000u) << "a brief retry, not a hang";
    }
}

TEST(WriteFileAtomically, WaitsForAHolderThatLetsGo)
{
    test::TempDir dir;
    const fs::path file = dir / "settings.toml";
    ASSERT_TRUE(platform::write_file_atomically(file, "first\n").ok());

    // Open without delete sharing, as a reader that does not expect the file
    // to be replaced under it.
    platform::win::Handle held(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held) << ::GetLastError();
    // Let go once the save has its replacement written beside the file.
    std::thread holder([&] {
        test::wait_until([&] { return std::distance(fs::directory_iterator(dir.path()), {}) > 1; });
        held.close();
    });
    const Status saved = platform::write_file_atomically(file, "second\n");
    holder.join();
    ASSERT_TRUE(saved.ok()) << saved.error().full();
    EXPECT_EQ(platform::read_file(file).value(), "second\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1) << "no temporary file left behind";
}

} // namespace
} // namespace velto

#endif
