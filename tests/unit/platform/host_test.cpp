#include <gtest/gtest.h>

#include "platform/host.hpp"

namespace velto {
namespace {

using namespace std::string_view_literals;

// A name that is not UTF-8 is no name at all: the snapshot then carries
// empty text, never replacement characters.
TEST(HostName, TextIsTheNameOnlyWhenItIsUtf8)
{
    EXPECT_EQ(platform::host_name_text("desk-01"), "desk-01");
    EXPECT_EQ(platform::host_name_text("caf\xc3\xa9"), "caf\xc3\xa9");
    EXPECT_EQ(platform::host_name_text("desk\0junk\xff"sv), "desk");
    EXPECT_EQ(platform::host_name_text("b\xffox"), std::nullopt);
    EXPECT_EQ(platform::host_name_text("\xc3"), std::nullopt);
}

} // namespace
} // namespace velto
