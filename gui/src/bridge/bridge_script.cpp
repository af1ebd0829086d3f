#include "bridge/bridge_script.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "shared/embedded_assets.hpp"
#include "core/json_write.hpp"
#include "core/panic.hpp"
#include "platform/random.hpp"

namespace velto::gui {

std::string bridge_user_script(std::string_view global, std::string_view token)
{
    // bridge.js is one function expression; it is called here with this
    // run's names. The line break keeps a comment at the file's end from
    // swallowing the call.
    return fmt::format("({}\n)({{\"handlerName\":{},\"token\":{},\"globalName\":{},\"deliverName\":{}}});\n",
                       assets::bridge_script.stored(), json_quote(kBridgeHandlerName), json_quote(token),
                       json_quote(global), json_quote(kBridgeDeliverFunction));
}

std::string new_bridge_token()
{
    std::uint64_t words[2] = {};
    if (Status s = platform::random_bytes(words, sizeof words); !s)
        panic("could not draw the bridge token: " + s.error().full());
    return fmt::format("{:016x}{:016x}", words[0], words[1]);
}

} // namespace velto::gui
