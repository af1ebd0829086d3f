'use strict';
// The recording stand-in for the desktop program's bridge. It runs inside the
// page before the page's own scripts (as the desktop program's injected
// script does) and answers the commands like the shell would, from a small
// in-page state that tests can read and steer through window.__mock.
// With config.nativeEnd it stands in for the program's side of the real
// bridge script instead: the script message handler the script posts to and
// the program's calls of the script's deliver function.

function installMockBridge(config) {
  const clone = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));
  const calls = [];
  const listeners = {};
  const held = {};
  const state = {
    settings: clone(config.settings),
    snapshot: clone(config.snapshot),
    plugins: clone(config.plugins || []),
    platformInfo: clone(config.platformInfo || { title: 'No GPU', body: 'No GPU detected', interval_ms: 1000, downloads_dir: '/home/user/Downloads' }),
    update: clone(config.update || null),
    pickedPath: config.pickedPath ?? null,
    // What the install's probe saw when it got no reply; the list entry does not carry it.
    probeFailure: config.probeFailure ?? null,
    kills: [],
  };
  const responses = clone(config.responses || {});
  const latency = clone(config.latency || {});
  const KEPT = ['anonymous_id', 'telemetry_prompted', 'telemetry_enabled'];

  function answer(cmd, args) {
    switch (cmd) {
      case 'get_app_version': return '1.5.1';
      case 'get_settings': return clone(state.settings);
      case 'save_settings': {
        const next = clone(args.settings);
        for (const k of KEPT) next[k] = state.settings[k];
        state.settings = next;
        return null;
      }
      case 'get_telemetry_prompted': return state.settings.telemetry_prompted;
      case 'set_telemetry_choice':
        state.settings.telemetry_prompted = true;
        state.settings.telemetry_enabled = args.enabled;
        return null;
      case 'get_snapshot': return clone(state.snapshot);
      case 'get_platform_info': return clone(state.platformInfo);
      case 'kill_process':
        state.kills.push([args.process.pid]);
        return `Killed PID ${args.process.pid}`;
      case 'kill_processes':
        state.kills.push(args.processes.map((t) => t.pid));
        return `Killed all ${args.processes.length} processes`;
      case 'plugins_list': return clone(state.plugins);
      case 'plugins_set_enabled': {
        const p = state.plugins.find((x) => x.name === args.name);
        if (!p) throw `no managed plugin named '${args.name}'`;
        p.enabled = args.enabled;
        return null;
      }
      case 'plugins_remove': {
        const i = state.plugins.findIndex((x) => x.name === args.name);
        if (i < 0) throw `no managed plugin named '${args.name}'`;
        state.plugins.splice(i, 1);
        return null;
      }
      case 'plugins_pick_file': return state.pickedPath;
      case 'plugins_add': {
        const name = args.path.split('/').pop();
        const entry = { name, binary_path: '/plugins/' + name, description: '', version: '', author: '', args: args.args, enabled: true };
        state.plugins.push(entry);
        return state.probeFailure === null ? clone(entry) : Object.assign(clone(entry), { probe_failure: state.probeFailure });
      }
      case 'check_for_update':
        if (!state.update) throw 'GitHub Releases API request failed';
        return clone(state.update);
      case 'open_url': case 'open_manual': case 'show_window': case 'toggle_window_visibility':
      case 'quit_app': case 'track_event':
        return null;
      case 'get_gpu_info': return [];
      case 'get_start_notices': return [];
      default: throw `Command ${cmd} not found`;
    }
  }

  function invoke(cmd, args) {
    // answered: set once the page has its answer.
    const record = { cmd, args: clone(args === undefined ? {} : args), t: performance.now(), answered: false };
    calls.push(record);
    return new Promise((resolve, reject) => {
      const settle = () => {
        const override = responses[cmd];
        if (override && override.hold) {
          (held[cmd] = held[cmd] || []).push({ resolve, reject, args: record.args, record });
          return;
        }
        record.answered = true;
        if (override && 'error' in override) { reject(override.error); return; }
        if (override && 'value' in override) { resolve(clone(override.value)); return; }
        try { resolve(answer(cmd, record.args)); } catch (e) { reject(e); }
      };
      const ms = latency[cmd] || 0;
      if (ms) setTimeout(settle, ms); else queueMicrotask(settle);
    });
  }

  function listen(event, handler) {
    calls.push({ cmd: 'listen', event, t: performance.now() });
    if (config.listenFails && config.listenFails[event]) return Promise.reject(config.listenFails[event]);
    (listeners[event] = listeners[event] || []).push(handler);
    return Promise.resolve(() => {
      listeners[event] = (listeners[event] || []).filter((h) => h !== handler);
    });
  }

  window.__mock = {
    calls, state, responses, held, listeners,
    emit(event, payload) {
      for (const h of listeners[event] || []) h({ event, payload: clone(payload) });
      return (listeners[event] || []).length;
    },
    release(cmd, outcome) {
      const waiting = (held[cmd] || []).shift();
      if (!waiting) return false;
      waiting.record.answered = true;
      if (outcome && 'error' in outcome) waiting.reject(outcome.error); else waiting.resolve(clone(outcome && outcome.value));
      return true;
    },
  };
  window.__cspViolations = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__cspViolations.push({ directive: e.violatedDirective, blocked: e.blockedURI, sample: e.sample });
  });

  if (config.noBridge) return;
  if (config.nativeEnd) {
    installNativeEnd(config.nativeEnd, config.realBridge === 'webview');
    return;
  }
  window.veltoBridge = config.noListen ? { invoke } : { invoke, listen };

  // Answers like the program's bridge: every message is a JSON text with the
  // run's token, every answer the text {"ok":true,"value":…} or
  // {"ok":false,"error":"…"}. The texts the script posted are kept in
  // window.__mock.messages. With `overChannel` the program's side is a web
  // view's message channel without replies (window.chrome.webview): answers
  // and events are posted back as {"id":…,"answer":"…"} and
  // {"event":"…","payload":"…"}.
  function installNativeEnd({ handlerName, token, deliverName }, overChannel) {
    const messages = [];
    const envelope = (ok, v) => JSON.stringify(ok ? { ok, value: v === undefined ? null : v } : { ok, error: String(v) });
    const refuse = (why) => Promise.resolve(envelope(false, 'command refused: ' + why));
    function postMessage(text) {
      messages.push(text);
      let call;
      try { call = JSON.parse(text); } catch (e) { return refuse('the message is not a call'); }
      if (!call || typeof call !== 'object') return refuse('the message is not a call');
      if (call.token !== token) return refuse('the call did not come from the page');
      if (typeof call.command !== 'string') return refuse('the call names no command');
      return invoke(call.command, call.bytes ? {} : call.args).then((v) => envelope(true, v), (e) => envelope(false, e));
    }
    window.__mock.messages = messages;
    if (overChannel) {
      installMessageChannel(postMessage);
      return;
    }
    window.webkit = { messageHandlers: { [handlerName]: { postMessage } } };
    // The page's subscriptions live inside the script; the program delivers
    // every event whether or not the page listens.
    window.__mock.emit = (event, payload) => {
      window[deliverName](event, JSON.stringify(payload));
      return null;
    };
  }

  // The web view's channel: the page posts texts; what the program posts
  // arrives later as a message event whose data is the parsed JSON.
  function installMessageChannel(answerText) {
    const heard = [];
    const toPage = (value) => new Promise((resolve) => setTimeout(() => {
      heard.forEach((h) => h({ data: JSON.parse(JSON.stringify(value)) }));
      resolve(null);
    }, 0));
    const webview = {
      postMessage(text) {
        let id = null;
        try { id = JSON.parse(text).id; } catch (e) { /* answered as not a call */ }
        answerText(text).then((answer) => toPage({ id, answer }));
      },
      addEventListener(type, handler) { if (type === 'message') heard.push(handler); },
    };
    window.chrome = Object.assign(window.chrome || {}, { webview });
    window.__mock.emit = (event, payload) => toPage({ event, payload: JSON.stringify(payload) });
  }
}

module.exports = { installMockBridge };
