#pragma once
// What the web view may load and where a link the page opens goes: the same
// rules for every backend.

#include <optional>
#include <string>
#include <string_view>

#include "shared/app_context.hpp"
#include "window/link_rule.hpp"

namespace velto::gui {

// Every address of ours starts with it; the web view serves it from the
// PageServer.
inline constexpr std::string_view kPageOrigin = "velto://localhost/";

// The page's own address: the origin and the manifest's page path.
std::string page_address(const AppContext& context);

// What may load in the view: the page itself and the blob: addresses it makes
// (the snapshot download). Everything else is refused.
bool may_navigate(std::string_view address);

// A link that asks for a new window is never a window of ours: it is handed
// to the system's handler only when the user clicked it and the link rule
// allows its address.
bool opens_outside(const LinkRule& links, std::string_view address, bool user_gesture);

// Set by the end-to-end tests: a script the backend adds to the page after
// the page's own, with the page's console on standard output. Whoever can set
// our environment can run any code as us anyway, so this opens nothing new.
inline constexpr const char* kTestScriptVariable = "VELTO_GUI_TEST_SCRIPT";

// The test script's text, when the variable names one that can be read (a
// file that cannot be read is logged as an error).
std::optional<std::string> page_test_script();

} // namespace velto::gui
