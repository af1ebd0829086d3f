/*
 * Builds the page's address and holds the checks the backends share: what may load in the view,
 * and which links are handed to the system. It also reads the optional end-to-end test script.
 */
#include "window/navigation.hpp"

#include <cstdlib>

#include "core/log.hpp"
#include "platform/files.hpp"

namespace velto::gui {
namespace {

const log::Logger kNavigationLog("velto_gui");

} // namespace

std::string page_address(const AppContext& context)
{
    std::string_view path = context.page_path;
    if (path.starts_with('/')) path.remove_prefix(1);
    return std::string(kPageOrigin) + std::string(path);
}

bool may_navigate(std::string_view address)
{
    if (address.starts_with("blob:")) address.remove_prefix(5);
    return address.starts_with(kPageOrigin);
}

bool opens_outside(const LinkRule& links, std::string_view address, bool user_gesture)
{
    if (!user_gesture) {
        kNavigationLog.debug("Refused to open {}: not a click", address);
        return false;
    }
    if (!links.allows(address)) {
        kNavigationLog.debug("Refused to open {}: it is no web, mail or phone address", address);
        return false;
    }
    return true;
}

std::optional<std::string> page_test_script()
{
    const char* path = std::getenv(kTestScriptVariable);
    if (path == nullptr || *path == '\0') return std::nullopt;
    auto text = platform::read_file(path);
    if (!text) {
        kNavigationLog.error("Cannot read {}: {}", path, text.error().message());
        return std::nullopt;
    }
    return std::move(*text);
}

} // namespace velto::gui
