'use strict';
// The 23 commands of the desktop program with their argument keys and types.
// Every call the page makes must name one of them and carry exactly its keys;
// a type ending in '?' is a key the call may leave out.
const assert = require('node:assert/strict');

const COMMANDS = {
  kill_process: { process: 'process' },
  kill_processes: { processes: 'process[]' },
  get_settings: {},
  save_settings: { settings: 'settings' },
  get_telemetry_prompted: {},
  set_telemetry_choice: { enabled: 'boolean' },
  track_event: { event: 'event' },
  get_start_notices: {},
  plugins_list: {},
  plugins_add: { path: 'string', args: 'string[]' },
  plugins_remove: { name: 'string' },
  plugins_set_enabled: { name: 'string', enabled: 'boolean' },
  show_window: {},
  toggle_window_visibility: {},
  quit_app: {},
  open_url: { url: 'string' },
  open_manual: { section: 'string?' },
  get_app_version: {},
  get_platform_info: {},
  get_gpu_info: {},
  get_snapshot: {},
  check_for_update: {},
  plugins_pick_file: {},
};

const EVENTS = ['velto://snapshot', 'velto://open-settings'];

const SETTINGS_FIELDS = {
  chart_tab: 'string', chart_mode: 'string', sort_column: 'string', sort_ascending: 'boolean', category_filter: 'string',
  split_pct: 'u16', refresh_ms: 'u64', anonymous_id: 'string', telemetry_prompted: 'boolean', telemetry_enabled: 'boolean',
  enable_tray: 'boolean', close_to_tray: 'boolean', start_in_tray: 'boolean', tray_show_text: 'boolean',
  tray_display_mode: 'string', check_updates_on_startup: 'boolean',
};

function isUnsigned(v, max) {
  return Number.isInteger(v) && v >= 0 && v <= max;
}

function checkValue(type, v, where) {
  switch (type) {
    case 'string': assert.equal(typeof v, 'string', `${where} must be a string`); break;
    case 'boolean': assert.equal(typeof v, 'boolean', `${where} must be a boolean`); break;
    case 'u16': assert.ok(isUnsigned(v, 65535), `${where} must be an unsigned 16-bit integer, got ${v}`); break;
    case 'u64': assert.ok(isUnsigned(v, Number.MAX_SAFE_INTEGER), `${where} must be an unsigned integer, got ${v}`); break;
    case 'pid': assert.ok(isUnsigned(v, 4294967295), `${where} must be a process id, got ${JSON.stringify(v)}`); break;
    case 'process':
      assert.ok(v && typeof v === 'object' && !Array.isArray(v), `${where} must be a record`);
      assert.deepEqual(Object.keys(v).sort(), ['name', 'pid', 'start_time'], `${where} must name the process by pid, name and start time`);
      checkValue('pid', v.pid, `${where}.pid`);
      checkValue('string', v.name, `${where}.name`);
      checkValue('string', v.start_time, `${where}.start_time`);
      assert.match(v.start_time, /^[0-9]+$/, `${where}.start_time must be decimal digits`);
      break;
    case 'process[]':
      assert.ok(Array.isArray(v), `${where} must be a list`);
      v.forEach((x, i) => checkValue('process', x, `${where}[${i}]`));
      break;
    case 'string[]':
      assert.ok(Array.isArray(v), `${where} must be a list`);
      v.forEach((x, i) => checkValue('string', x, `${where}[${i}]`));
      break;
    case 'settings':
      assert.ok(v && typeof v === 'object' && !Array.isArray(v), `${where} must be a record`);
      assert.deepEqual(Object.keys(v).sort(), Object.keys(SETTINGS_FIELDS).sort(), `${where} must carry the whole settings record`);
      for (const [k, t] of Object.entries(SETTINGS_FIELDS)) checkValue(t, v[k], `${where}.${k}`);
      break;
    case 'event':
      assert.ok(v && typeof v === 'object' && typeof v.event === 'string', `${where} must be a tagged event`);
      break;
    default: throw new Error(`unknown type ${type}`);
  }
}

function checkCallsAgainstContract(calls) {
  for (const call of calls) {
    if (call.cmd === 'listen') {
      assert.ok(EVENTS.includes(call.event), `the page listens to an unknown event ${call.event}`);
      continue;
    }
    const argTypes = COMMANDS[call.cmd];
    assert.ok(argTypes, `the page sent an unknown command ${call.cmd}`);
    const args = call.args;
    assert.ok(args && typeof args === 'object' && !Array.isArray(args), `${call.cmd}: arguments must be a record`);
    const required = Object.keys(argTypes).filter((key) => !argTypes[key].endsWith('?'));
    const present = Object.keys(args).filter((key) => !(key in argTypes) || !argTypes[key].endsWith('?'));
    assert.deepEqual(present.sort(), required.sort(), `${call.cmd}: argument keys`);
    for (const [key, type] of Object.entries(argTypes)) {
      if (type.endsWith('?') && !(key in args)) continue;
      checkValue(type.replace(/\?$/, ''), args[key], `${call.cmd}.${key}`);
    }
  }
}

module.exports = { COMMANDS, EVENTS, checkCallsAgainstContract };
