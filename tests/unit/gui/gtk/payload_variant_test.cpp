// An event's payload crosses to the web view's call without being copied.
#include <gtest/gtest.h>

#include <glib.h>

#include <string>

#include "gtk/payload_variant.hpp"

namespace velto::gui::gtk {
namespace {

TEST(PayloadVariant, HoldsTheTextItselfAndReadsAsEmptyWhereItIsNoString)
{
    const struct {
        const char* name;
        std::string text;
        std::string reads;
    } cases[] = {
        {"empty", "", ""},
        {"plain", R"({"hostname":"host"})", R"({"hostname":"host"})"},
        {"several bytes a character", "{\"name\":\"caf\xc3\xa9 \xe2\x80\x94\"}",
         "{\"name\":\"caf\xc3\xa9 \xe2\x80\x94\"}"},
        {"a snapshot's size", std::string(400 * 1024, 'x'), std::string(400 * 1024, 'x')},
        {"not UTF-8", "caf\xe9", ""},
        {"a zero byte inside", std::string("a\0b", 3), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = c.text;
        const char* at = text.data();
        const bool on_heap = text.capacity() > std::string().capacity();
        GVariant* value = g_variant_ref_sink(string_variant(std::move(text)));
        ASSERT_TRUE(g_variant_is_of_type(value, G_VARIANT_TYPE_STRING));
        gsize length = 0;
        const char* read = g_variant_get_string(value, &length);
        EXPECT_EQ(std::string(read, length), c.reads);
        // A text long enough to own its storage is read where it was written.
        if (on_heap && !c.reads.empty()) {
            EXPECT_EQ(read, at);
        }
        g_variant_unref(value);
    }
}

} // namespace
} // namespace velto::gui::gtk
