#pragma once
// An event's payload as the web view's call takes it.

#include <glib.h>

#include <string>

namespace velto::gui::gtk {

// A new floating string value over `text` itself, not a copy (a snapshot is
// a few hundred KiB); the value holds the text until it is dropped. The text
// is not checked here: where it is not UTF-8 without a zero byte, the value
// reads as the empty string.
GVariant* string_variant(std::string text);

} // namespace velto::gui::gtk
