/*
 * Checks the message kill_failure_text builds from a failure's stage and reason in each wording,
 * and that not_in_latest_sample for a process id reads as an already-ended process naming that id.
 */
#include <gtest/gtest.h>

#include "app/kill_failure.hpp"

namespace velto {
namespace {

using Stage = platform::KillFailure::Stage;

TEST(KillFailureText, EachStageInEachProgramsWords)
{
    struct Case {
        Stage stage;
        KillWording wording;
        const char* expected;
    };
    // Only Open with the terminal wording depends on the platform: on Windows a guessed cause
    // precedes the reason, elsewhere the reason stands alone. Refused adds nothing to the reason
    // in either wording.
    const Case cases[] = {
#ifdef _WIN32
        {Stage::Open, KillWording::Terminal, "Access denied or process not found: why"},
#else
        // The system's reason here names its cause; no guess stands before it.
        {Stage::Open, KillWording::Terminal, "why"},
#endif
        {Stage::Open, KillWording::Desktop, "Access denied or not found: why"},
        {Stage::Terminate, KillWording::Terminal, "TerminateProcess failed: why"},
        {Stage::Terminate, KillWording::Desktop, "TerminateProcess failed: why"},
        {Stage::Ended, KillWording::Terminal, "Process had already ended: why"},
        {Stage::Ended, KillWording::Desktop, "Process had already ended: why"},
        {Stage::Refused, KillWording::Terminal, "why"},
        {Stage::Refused, KillWording::Desktop, "why"},
    };
    // The stage is streamed as its integer so that a failing row can be told apart.
    for (const Case& c : cases)
        EXPECT_EQ(kill_failure_text({c.stage, "why"}, c.wording), c.expected) << static_cast<int>(c.stage);
}

// The user saw it in an earlier sample: it has ended since.
TEST(KillFailureText, AProcessTheSampleDoesNotListHadEnded)
{
    EXPECT_EQ(kill_failure_text(not_in_latest_sample(4242), KillWording::Desktop),
              "Process had already ended: no process 4242 in the latest sample");
}

} // namespace
} // namespace velto
