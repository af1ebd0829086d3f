// The script the desktop program puts into the page before the page's own
// scripts. It is one function expression: the program calls it with this
// run's names and token, and it defines window[globalName] with
// invoke(command, args) and listen(event, handler), and window[deliverName]
// through which the program hands the page its events.
//
// Two ways to the program, whichever the web view offers:
// - a script message handler with replies (window.webkit.messageHandlers):
//   each post's promise resolves with the answer; events come through
//   window[deliverName];
// - a message channel without replies (window.chrome.webview): each call
//   carries a number of its own, "id", and the program posts back
//   {"id":…,"answer":"…"}; events come on the same channel as
//   {"event":"…","payload":"…"}.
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
  const webview = !channel && window.chrome && window.chrome.webview;
  if (!channel && !webview) return;
  const textOf = (e) => (typeof e === 'string' ? e : (e && typeof e.message === 'string' ? e.message : String(e)));
  const listeners = new Map();
  const pending = new Map();
  let lastId = 0;

  // Sends one call and resolves with the answer's text.
  const send = channel
    ? (call) => channel.postMessage(JSON.stringify(call))
    : (call) => {
      const id = ++lastId;
      const text = JSON.stringify(Object.assign({ id }, call));
      return new Promise((resolve) => {
        pending.set(id, resolve);
        webview.postMessage(text);
      });
    };

  function invoke(command, args) {
    let sent;
    try {
      const bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
      sent = send(bytes ? { token, command: String(command), bytes: true }
                        : { token, command: String(command), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(textOf(e));
    }
    return sent.then((text) => {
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

  if (webview) {
    webview.addEventListener('message', (e) => {
      const message = e.data;
      if (!message || typeof message !== 'object') return;
      if (typeof message.id === 'number' && typeof message.answer === 'string') {
        const resolve = pending.get(message.id);
        pending.delete(message.id);
        if (resolve) resolve(message.answer);
      } else if (typeof message.event === 'string' && typeof message.payload === 'string') {
        deliver(message.event, message.payload);
      }
    });
  }

  Object.defineProperty(window, globalName, { value: Object.freeze({ invoke, listen }), enumerable: true });
  Object.defineProperty(window, deliverName, { value: deliver });
}
