// The script the desktop program puts into the page before the page's own
// scripts. It is one function expression: the program calls it with this
// run's names and token, and it defines window[globalName] with
// invoke(command, args) and listen(event, handler) over the script message
// handler with replies, and window[deliverName] through which the program
// hands the page its events.
//
// Answers come back as the text {"ok":true,"value":…} or
// {"ok":false,"error":"…"}, so a rejection carries the error text itself.
// A message without the token (from a frame the script was not put into) is
// refused by the program.
(names) => {
  'use strict';
  const { handlerName, token, globalName, deliverName } = names;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers[handlerName];
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const textOf = (e) => (typeof e === 'string' ? e : (e && typeof e.message === 'string' ? e.message : String(e)));
  const listeners = new Map();

  function invoke(command, args) {
    let message;
    try {
      const bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
      message = JSON.stringify(bytes ? { token, command: String(command), bytes: true }
                                     : { token, command: String(command), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(textOf(e));
    }
    return post(message).then((text) => {
      const answer = JSON.parse(text);
      if (answer.ok) return answer.value;
      throw answer.error;
    }, (e) => { throw textOf(e); });
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') return Promise.reject('listen: the handler is not a function');
    const name = String(event);
    let set = listeners.get(name);
    if (!set) listeners.set(name, (set = new Set()));
    const entry = (e) => handler(e);
    set.add(entry);
    return Promise.resolve(() => { set.delete(entry); });
  }

  function deliver(event, payloadText) {
    const set = listeners.get(event);
    if (!set || set.size === 0) return;
    const payload = JSON.parse(payloadText);
    for (const entry of Array.from(set)) {
      try { entry({ event, payload }); } catch (e) { console.error('event handler failed:', e); }
    }
  }

  Object.defineProperty(window, globalName, { value: Object.freeze({ invoke, listen }), enumerable: true });
  Object.defineProperty(window, deliverName, { value: deliver });
}
