#include "shared/app_context.hpp"

#include <fmt/format.h>

#include "shared/embedded_assets.hpp"
#include "core/json_read.hpp"
#include "core/record.hpp"

namespace velto::gui {
namespace {

// Walks a dotted path of object keys; errors name the whole path.
class Reader {
public:
    Reader(const Value& root, std::string_view document) : root_(root), document_(document) {}

    template <class T>
    Status get(std::string_view path, T& out) const
    {
        const Value* v = find(path);
        if (!v) return Error(fmt::format("{}: missing `{}`", document_, path));
        if (Status s = read_value(*v, out); !s)
            return Error(fmt::format("{}: `{}`: {}", document_, path, s.error().message()));
        return {};
    }

    Status get(std::string_view path, int& out) const
    {
        std::uint32_t wide = 0;
        if (Status s = get(path, wide); !s) return s;
        if (wide > 100000) return Error(fmt::format("{}: `{}` is out of range", document_, path));
        out = static_cast<int>(wide);
        return {};
    }

    const Value* find(std::string_view path) const
    {
        const Value* v = &root_;
        while (!path.empty()) {
            const auto dot = path.find('.');
            const std::string_view key = path.substr(0, dot);
            if (v->kind() == Value::Kind::Array) {
                if (key != "0" || v->as_array().empty()) return nullptr;
                v = &v->as_array().front();
            } else if (v->kind() == Value::Kind::Object) {
                v = v->find(key);
                if (!v) return nullptr;
            } else {
                return nullptr;
            }
            path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
        }
        return v;
    }

private:
    const Value& root_;
    std::string_view document_;
};

} // namespace

Result<AppContext> parse_app_context(std::string_view manifest_json, std::string_view policy_json)
{
    auto manifest = parse_json(manifest_json);
    if (!manifest) return std::move(manifest).error().context("parsing the manifest");
    auto policy = parse_json(policy_json);
    if (!policy) return std::move(policy).error().context("parsing the page policy");

    AppContext c;
    const Reader m(*manifest, "manifest");
    const Reader p(*policy, "page policy");
    for (Status s : {
             m.get("product_name", c.product_name),
             m.get("version", c.version),
             m.get("identifier", c.identifier),
             m.get("windows.0.label", c.window.label),
             m.get("windows.0.title", c.window.title),
             m.get("windows.0.width", c.window.width),
             m.get("windows.0.height", c.window.height),
             m.get("windows.0.min_width", c.window.min_width),
             m.get("windows.0.min_height", c.window.min_height),
             m.get("windows.0.resizable", c.window.resizable),
             m.get("frontend.page", c.page_path),
             m.get("bridge.global", c.bridge_global),
             m.get("fonts.route", c.font_route),
             m.get("fonts.system_dir", c.font_dir),
             m.get("fonts.files", c.font_files),
             m.get("links.open_pattern", c.link_open_pattern),
             p.get("content_security_policy", c.content_security_policy),
             p.get("style_nonce_directive", c.style_nonce_directive),
             p.get("style_nonce_placeholder", c.style_nonce_placeholder),
         })
        if (!s) return std::move(s).error();
    if (c.style_nonce_placeholder.empty()) return Error("page policy: the style nonce placeholder is empty");
    return c;
}

Result<AppContext> build_app_context()
{
    return parse_app_context(assets::manifest.stored(), assets::page_policy.stored());
}

} // namespace velto::gui
