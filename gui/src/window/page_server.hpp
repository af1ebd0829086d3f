#pragma once
// Answers for the program's own scheme: the page under its content security
// policy with fresh style nonces, the font files, and "not found" for
// everything else. Each backend hands the answers to its web view.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/app_context.hpp"
#include "shared/embedded_assets.hpp"
#include "core/error.hpp"

namespace velto::gui {

struct SchemeAnswer {
    int status = 200;
    std::string content_type;
    std::string body;
    std::string content_security_policy; // empty: no policy header
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The reason phrase of a status the server answers with ("Not Found").
std::string_view reason_phrase(int status);

// The headers every backend sends with an answer: its type, its policy when
// it has one, and no caching, since every load of the page carries fresh
// nonces.
HeaderList response_headers(const SchemeAnswer& answer);

// The stored file, decompressed when it was stored compressed (Brotli, where
// the build embeds the page so: gui/CMakeLists.txt).
Result<std::string> unpack(const EmbeddedFile& file);

// Replaces every occurrence of `placeholder` with its own number from
// `next_nonce`, in order; returns the numbers used.
std::vector<std::uint64_t> fill_nonces(std::string& page, std::string_view placeholder,
                                       const std::function<std::uint64_t()>& next_nonce);

// The policy with "'nonce-N'" added to `directive` (matched by its exact
// name, so "style-src" leaves "style-src-attr" alone) for each number.
std::string policy_with_nonces(std::string_view policy, std::string_view directive,
                               const std::vector<std::uint64_t>& nonces);

class PageServer {
public:
    // `page` is the stored page; `next_nonce` draws one fresh number.
    PageServer(AppContext context, const EmbeddedFile& page, std::function<std::uint64_t()> next_nonce);

    // Only GET is answered; `path` is the
    // request's path ("/index.html"), and a query or fragment after it is
    // the page's own, not part of what is served.
    SchemeAnswer answer(std::string_view method, std::string_view path) const;

private:
    SchemeAnswer page_answer() const;
    SchemeAnswer font_answer(std::string_view file) const;

    AppContext context_;
    const EmbeddedFile& page_;
    std::function<std::uint64_t()> next_nonce_;
};

// A fresh number from the system's random source; ends the program when the
// source fails (nothing safe can be served then).
std::uint64_t system_random_nonce();

} // namespace velto::gui
