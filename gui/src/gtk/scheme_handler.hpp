#pragma once
// Serves the program's own scheme to the web view from a PageServer.

#include "window/page_server.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace velto::gui::gtk {

inline constexpr const char* kPageScheme = "velto";

// Registers the scheme on `context` and marks it secure, so 'self' in the
// page's policy means our own origin. `server` must outlive the context.
void register_page_scheme(WebKitWebContext* context, const PageServer& server);

} // namespace velto::gui::gtk
