#include "gtk/payload_variant.hpp"

namespace velto::gui::gtk {

GVariant* string_variant(std::string text)
{
    auto* owned = new std::string(std::move(text));
    // The text with its terminating zero is a string value's serialized form.
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->c_str(), owned->size() + 1, [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    GVariant* value = g_variant_new_from_bytes(G_VARIANT_TYPE_STRING, bytes, FALSE);
    g_bytes_unref(bytes);
    return value;
}

} // namespace velto::gui::gtk
