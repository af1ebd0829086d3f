/*
 * Serves the program's own scheme. answer takes only GET and cuts any query or fragment off the
 * path. It then sends the page path to page_answer, names under the font route to font_answer, and
 * everything else to a plain 404. page_answer unpacks the embedded page on each request, replaces
 * its style-nonce placeholders with numbers from next_nonce, and adds the same numbers to the
 * policy's style directive, so the page and its header carry the same nonces. Backends turn a
 * SchemeAnswer into a response with reason_phrase and response_headers.
 */
#include "window/page_server.hpp"

#include <algorithm>

#if VELTO_GUI_BROTLI
#include <brotli/decode.h>
#endif
#include <fmt/format.h>

#include "core/panic.hpp"
#include "core/path_text.hpp"
#include "platform/files.hpp"
#include "platform/random.hpp"

namespace velto::gui {
namespace {

SchemeAnswer not_found() { return {404, "text/plain; charset=utf-8", "not found", ""}; }

} // namespace

std::string_view reason_phrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    // Any other status under 500 has no phrase here and gets an empty one.
    default: return status >= 500 ? "Internal Server Error" : "";
    }
}

HeaderList response_headers(const SchemeAnswer& answer)
{
    HeaderList headers{{"Content-Type", answer.content_type}};
    if (!answer.content_security_policy.empty())
        headers.emplace_back("Content-Security-Policy", answer.content_security_policy);
    headers.emplace_back("Cache-Control", "no-store");
    return headers;
}

Result<std::string> unpack(const EmbeddedFile& file)
{
    if (!file.brotli) return std::string(file.stored());
#if VELTO_GUI_BROTLI
    // The buffer is exactly the stored original size, and a stream that decodes to any other
    // length counts as a failure.
    std::string out(file.original_size, '\0');
    std::size_t size = out.size();
    const auto status =
        BrotliDecoderDecompress(file.size, file.data, &size, reinterpret_cast<std::uint8_t*>(out.data()));
    if (status != BROTLI_DECODER_RESULT_SUCCESS || size != file.original_size)
        return Error("the embedded page cannot be decompressed");
    return out;
#else
    return Error("the embedded page is compressed, and this build has no Brotli decoder");
#endif
}

std::vector<std::uint64_t> fill_nonces(std::string& page, std::string_view placeholder,
                                       const std::function<std::uint64_t()>& next_nonce)
{
    std::vector<std::uint64_t> used;
    // An empty placeholder would be found at the same position again and again without moving on,
    // so it fills nothing.
    if (placeholder.empty()) return used;
    std::string out;
    out.reserve(page.size() + 64);
    std::size_t from = 0;
    // With the placeholder "NONCE" and draws of 17 then 42, "a NONCE b NONCE" becomes "a 17 b 42",
    // and the call returns {17, 42}.
    for (std::size_t at; (at = page.find(placeholder, from)) != std::string::npos; from = at + placeholder.size()) {
        out.append(page, from, at - from);
        used.push_back(next_nonce());
        out += std::to_string(used.back());
    }
    out.append(page, from);
    page = std::move(out);
    return used;
}

std::string policy_with_nonces(std::string_view policy, std::string_view directive,
                               const std::vector<std::uint64_t>& nonces)
{
    std::string out;
    std::size_t from = 0;
    // The <= lets a trailing ';' yield a last, empty part, so the separator stays in the output.
    while (from <= policy.size()) {
        std::size_t end = policy.find(';', from);
        if (end == std::string_view::npos) end = policy.size();
        std::string_view part = policy.substr(from, end - from);
        out += part;
        const auto name_start = part.find_first_not_of(' ');
        const std::string_view name = name_start == std::string_view::npos
                                          ? std::string_view()
                                          : part.substr(name_start, part.find(' ', name_start) - name_start);
        // A directive's name is its first word after any leading spaces. "default-src 'self';
        // style-src 'self'" with "style-src" and {7} ends "style-src 'self' 'nonce-7'". A policy
        // without the directive gets no nonces.
        if (name == directive)
            for (std::uint64_t n : nonces) out += fmt::format(" 'nonce-{}'", n);
        if (end == policy.size()) break;
        out += ';';
        from = end + 1;
    }
    return out;
}

PageServer::PageServer(AppContext context, const EmbeddedFile& page, std::function<std::uint64_t()> next_nonce)
    : context_(std::move(context)), page_(page), next_nonce_(std::move(next_nonce))
{}

SchemeAnswer PageServer::answer(std::string_view method, std::string_view path) const
{
    if (method != "GET") return not_found();
    // "/index.html?x=1" is served as "/index.html".
    path = path.substr(0, path.find_first_of("?#"));
    if (path == context_.page_path) return page_answer();
    if (path.starts_with(context_.font_route)) return font_answer(path.substr(context_.font_route.size()));
    return not_found();
}

SchemeAnswer PageServer::page_answer() const
{
    auto page = unpack(page_);
    if (!page) return {500, "text/plain; charset=utf-8", page.error().message(), ""};
    // Every answer gets its own numbers, so a nonce seen once is worth nothing later.
    const auto nonces = fill_nonces(*page, context_.style_nonce_placeholder, next_nonce_);
    return {200, "text/html; charset=utf-8", std::move(*page),
            policy_with_nonces(context_.content_security_policy, context_.style_nonce_directive, nonces)};
}

SchemeAnswer PageServer::font_answer(std::string_view file) const
{
    // Only the listed names: nothing else of the folder, and no way out of it.
    const auto& files = context_.font_files;
    if (std::find(files.begin(), files.end(), file) == files.end()) return not_found();
    auto bytes = platform::read_file(path_from_utf8(context_.font_dir) / std::string(file));
    // A listed font that cannot be read is a 404 as well, not an error page.
    if (!bytes) return not_found();
    return {200, "font/ttf", std::move(*bytes), ""};
}

std::uint64_t system_random_nonce()
{
    std::uint64_t n = 0;
    if (Status s = platform::random_bytes(&n, sizeof n); !s) panic("could not draw a style nonce: " + s.error().full());
    return n;
}

} // namespace velto::gui
