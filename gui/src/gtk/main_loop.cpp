#include "gtk/main_loop.hpp"

#include <glib.h>

namespace velto::gui {

// Always through an idle source, never on the calling thread:
// g_main_context_invoke would run the work right there whenever the context
// happens to be free (before the loop runs, or after it ended).
void post_to_main(std::function<void()> work)
{
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

} // namespace velto::gui
