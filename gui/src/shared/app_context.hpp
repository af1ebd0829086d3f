#pragma once
// What the program knows about itself, read from the manifest and the page
// policy built into it. Built once at start, read-only afterwards.

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace velto::gui {

struct WindowShape {
    std::string label;
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool resizable = true;
};

struct AppContext {
    std::string product_name;
    std::string version;
    std::string identifier; // names the window-state folder and the single-instance bus name
    WindowShape window;
    std::string page_path; // the page's path on our scheme, "/index.html"

    // The policy with the script hashes of this build; style nonces are added per answer.
    std::string content_security_policy;
    std::string style_nonce_directive;
    std::string style_nonce_placeholder;

    std::string bridge_global; // the page's bridge object, window.<bridge_global>

    std::string font_route; // "/fonts/jetbrains-mono/"
    std::string font_dir;   // where the font package puts the files
    std::vector<std::string> font_files;

    std::string link_open_pattern;
};

// Reads the two JSON texts. Any missing or ill-typed entry is an error
// naming it.
Result<AppContext> parse_app_context(std::string_view manifest_json, std::string_view policy_json);

// The context of this build, from the embedded files.
Result<AppContext> build_app_context();

} // namespace velto::gui
