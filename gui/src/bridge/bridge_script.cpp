#include "bridge/bridge_script.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "core/json_write.hpp"
#include "core/panic.hpp"
#include "platform/random.hpp"

namespace velto::gui {

std::string bridge_user_script(std::string_view global, std::string_view token)
{
    // Answers come back as the text {"ok":true,"value":…} or
    // {"ok":false,"error":"…"}, so a rejection carries the error text itself.
    return fmt::format(R"JS((() => {{
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers[{handler}];
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const token = {token};
  const textOf = (e) => (typeof e === 'string' ? e : (e && typeof e.message === 'string' ? e.message : String(e)));
  const listeners = new Map();

  function invoke(command, args) {{
    let message;
    try {{
      const bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
      message = JSON.stringify(bytes ? {{ token, command: String(command), bytes: true }}
                                     : {{ token, command: String(command), args: args === undefined ? {{}} : args }});
    }} catch (e) {{
      return Promise.reject(textOf(e));
    }}
    return post(message).then((text) => {{
      const answer = JSON.parse(text);
      if (answer.ok) return answer.value;
      throw answer.error;
    }}, (e) => {{ throw textOf(e); }});
  }}

  function listen(event, handler) {{
    if (typeof handler !== 'function') return Promise.reject('listen: the handler is not a function');
    const name = String(event);
    let set = listeners.get(name);
    if (!set) listeners.set(name, (set = new Set()));
    const entry = (e) => handler(e);
    set.add(entry);
    return Promise.resolve(() => {{ set.delete(entry); }});
  }}

  function deliver(event, payloadText) {{
    const set = listeners.get(event);
    if (!set || set.size === 0) return;
    const payload = JSON.parse(payloadText);
    for (const entry of Array.from(set)) {{
      try {{ entry({{ event, payload }}); }} catch (e) {{ console.error('event handler failed:', e); }}
    }}
  }}

  Object.defineProperty(window, {global}, {{ value: Object.freeze({{ invoke, listen }}), enumerable: true }});
  Object.defineProperty(window, {deliver}, {{ value: deliver }});
}})();
)JS",
                       fmt::arg("handler", json_quote(kBridgeHandlerName)), fmt::arg("token", json_quote(token)),
                       fmt::arg("global", json_quote(global)), fmt::arg("deliver", json_quote(kBridgeDeliverFunction)));
}

std::string new_bridge_token()
{
    std::uint64_t words[2] = {};
    if (Status s = platform::random_bytes(words, sizeof words); !s)
        panic("could not draw the bridge token: " + s.error().full());
    return fmt::format("{:016x}{:016x}", words[0], words[1]);
}

} // namespace velto::gui
