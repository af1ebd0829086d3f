'use strict';
// The recording stand-in for the desktop program's bridge. It runs inside the
// page before the page's own scripts (as the desktop program's injected
// script does) and answers the commands like the shell would, from a small
// in-page state that tests can read and steer through window.__mock.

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
        state.kills.push([args.pid]);
        return `Killed PID ${args.pid}`;
      case 'kill_processes':
        state.kills.push(args.pids.slice());
        return `Killed all ${args.pids.length} processes`;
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
        return clone(entry);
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
    const record = { cmd, args: clone(args === undefined ? {} : args), t: performance.now() };
    calls.push(record);
    return new Promise((resolve, reject) => {
      const settle = () => {
        const override = responses[cmd];
        if (override && override.hold) {
          (held[cmd] = held[cmd] || []).push({ resolve, reject, args: record.args });
          return;
        }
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
      if (outcome && 'error' in outcome) waiting.reject(outcome.error); else waiting.resolve(clone(outcome && outcome.value));
      return true;
    },
  };
  window.__cspViolations = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__cspViolations.push({ directive: e.violatedDirective, blocked: e.blockedURI, sample: e.sample });
  });

  if (config.noBridge) return;
  window.veltoBridge = config.noListen ? { invoke } : { invoke, listen };
}

module.exports = { installMockBridge };
