#pragma once
// Files built into the program (gui/tools/embed_assets.cpp writes them).

#include <cstddef>
#include <string_view>

namespace velto::gui {

struct EmbeddedFile {
    const unsigned char* data;
    std::size_t size;          // stored bytes
    std::size_t original_size; // bytes after decompression
    bool brotli;

    std::string_view stored() const { return {reinterpret_cast<const char*>(data), size}; }
};

namespace assets {
extern const EmbeddedFile page;          // index.html, Brotli
extern const EmbeddedFile page_policy;   // page-policy.json of this build
extern const EmbeddedFile bridge_script; // bridge.js, put into the page
extern const EmbeddedFile manifest;      // velto.manifest.json
extern const EmbeddedFile window_icon;   // the manifest's window icon (PNG)
} // namespace assets

} // namespace velto::gui
