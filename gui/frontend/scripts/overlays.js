'use strict';
// ---------------------------------------------------------------------------
// Help, settings, plugins and about overlays; update notice
// ---------------------------------------------------------------------------
function trayModeShown(s) {
  if (['chart', 'chart+text', 'text'].includes(s.tray_display_mode)) return s.tray_display_mode;
  return s.tray_show_text === false ? 'chart' : 'chart+text';
}
let updateUrl = null;

function toastFor(message, ms) {
  if (typeof showToast === 'function') showToast(message, ms);
}

function openSettingsOverlay() {
  const overlay = document.getElementById('help-overlay');
  if (!overlay.classList.contains('visible')) overlay.classList.add('visible');
  if (!invoke) return;
  invoke('get_settings').then((s) => {
    if (!s || typeof s !== 'object') return;
    document.getElementById('telem-toggle-cb').checked = s.telemetry_enabled === true;
    document.getElementById('tray-enable-cb').checked = s.enable_tray !== false;
    document.getElementById('tray-close-cb').checked = s.close_to_tray !== false;
    document.getElementById('tray-mode-select').value = trayModeShown(s);
    document.getElementById('update-startup-cb').checked = s.check_updates_on_startup === true;
  }, () => {});
  refreshPluginsList();
}

function patchSettings(patch) {
  return sendSettings(patch).catch((e) => {
    console.warn('Failed to save tray setting:', e);
    toastFor('Settings not saved: ' + errText(e), 4500);
  });
}

async function runUpdateCheck(silent = false) {
  if (!invoke) return undefined;
  const status = document.getElementById('update-status');
  if (!silent) status.textContent = 'Checking…';
  // Only a newer release is told in the success look; a later check that finds none, or fails, takes it back.
  const plainStatus = (text) => {
    status.textContent = text;
    status.style.color = '';
    status.style.fontWeight = '';
  };
  let info;
  try {
    info = await invoke('check_for_update');
  } catch (e) {
    if (!silent) {
      // The notice goes; the cause stays on the status line's tooltip.
      plainStatus('Update check failed');
      status.title = errText(e);
      toastFor('Update check failed: ' + errText(e), 3500);
    }
    console.warn('Update check failed:', e);
    return undefined;
  }
  status.title = '';
  const ver = document.getElementById('app-version');
  if (info && info.is_newer === true) {
    ver.textContent = 'v' + info.current + ' → v' + info.latest + ' ↑';
    ver.style.color = 'var(--mem)';
    ver.style.cursor = 'pointer';
    ver.title = 'Velto v' + info.latest + ' is available — click to view release';
    updateUrl = info.url;
    status.textContent = 'v' + info.latest + ' available';
    status.style.color = 'var(--mem)';
    status.style.fontWeight = '600';
    if (silent) tellInTurn('Update available: Velto v' + info.latest, 4000);
    else toastFor('Velto v' + info.latest + ' is available');
  } else if (info) {
    // The release offered before is no longer newer (withdrawn, or this is it): the header offers nothing.
    ver.textContent = 'v' + info.current;
    ver.style.color = '';
    ver.style.cursor = '';
    ver.removeAttribute('title');
    updateUrl = null;
    plainStatus('Up to date (v' + info.current + ')');
    if (!silent) toastFor("You're on the latest release (v" + info.current + ')', 2400);
  }
  return info;
}

function pluginRow(p) {
  const row = document.createElement('div');
  row.className = 'plugin-row';
  const meta = document.createElement('div');
  meta.className = 'plugin-meta';
  const line = document.createElement('div');
  line.className = 'plugin-line';
  const name = document.createElement('span');
  name.className = 'plugin-name';
  name.textContent = String(p.name ?? '');
  name.title = name.textContent;
  const version = document.createElement('span');
  version.className = 'plugin-version';
  version.textContent = p.version ? 'v' + p.version : '';
  line.append(name, version);
  const desc = document.createElement('div');
  desc.className = 'plugin-desc';
  desc.textContent = p.description ? String(p.description) : '(no description)';
  meta.append(line, desc);

  const ctrl = document.createElement('div');
  ctrl.className = 'plugin-ctrl';
  const sw = document.createElement('label');
  sw.className = 'toggle-switch';
  sw.title = p.enabled === true ? 'Disable plugin' : 'Enable plugin';
  const cb = document.createElement('input');
  cb.type = 'checkbox';
  cb.checked = p.enabled === true;
  const slider = document.createElement('span');
  slider.className = 'slider';
  sw.append(cb, slider);
  cb.addEventListener('change', async () => {
    const enabled = cb.checked;
    try {
      await invoke('plugins_set_enabled', { name: p.name, enabled });
      toastFor((enabled ? 'Enabled' : 'Disabled') + ' ' + p.name, 2400);
    } catch (e) {
      cb.checked = !enabled;
      toastFor('Failed: ' + errText(e), 3500);
    }
  });
  const remove = document.createElement('button');
  remove.className = 'plugin-remove';
  remove.title = 'Uninstall plugin';
  remove.textContent = '✕';
  remove.addEventListener('click', async () => {
    if (!window.confirm('Uninstall ' + p.name + "? This deletes the binary from Velto's plugin directory.")) return;
    try {
      await invoke('plugins_remove', { name: p.name });
      toastFor('Uninstalled ' + p.name, 2400);
    } catch (e) {
      toastFor('Remove failed: ' + errText(e), 3500);
    }
    // Also after a failure: a removal can take the plugin off the list and then fail to delete its file.
    refreshPluginsList();
  });
  ctrl.append(sw, remove);
  row.append(meta, ctrl);
  return row;
}

async function refreshPluginsList() {
  const empty = document.getElementById('plugins-empty'), rows = document.getElementById('plugins-rows');
  if (!invoke || !empty || !rows) return;
  let list;
  try {
    list = await invoke('plugins_list');
  } catch (e) {
    console.warn('plugins_list failed:', e);
    return;
  }
  rows.replaceChildren();
  if (!Array.isArray(list) || list.length === 0) {
    empty.style.display = '';
    return;
  }
  empty.style.display = 'none';
  for (const p of list) if (p && typeof p === 'object') rows.appendChild(pluginRow(p));
}

async function addPlugin() {
  if (!invoke) return;
  let path;
  try {
    path = await invoke('plugins_pick_file');
  } catch (err) {
    toastFor('File picker failed: ' + errText(err), 3500);
    return;
  }
  if (!path) return;
  try {
    const installed = await invoke('plugins_add', { path, args: [] });
    const name = 'Installed ' + (installed && installed.name);
    // A probe that got no reply still installs the plugin, named after its file: say what the probe saw.
    const probe = installed && typeof installed.probe_failure === 'string' ? installed.probe_failure : '';
    if (probe) toastFor(name + ' without a manifest (' + probe + '); named after its file', 8000);
    else toastFor(name, 3500);
    refreshPluginsList();
  } catch (err) {
    toastFor('Install failed: ' + errText(err), 4500);
  }
}

(function wireOverlays() {
  const byId = (id) => document.getElementById(id);
  // The version may have been answered before this markup existed.
  if (APP_VERSION !== null) byId('about-version').textContent = 'v' + APP_VERSION;
  const onToggle = (id, patchFor) => byId(id).addEventListener('change', (ev) => patchSettings(patchFor(ev.target)));

  byId('telem-toggle-cb').addEventListener('change', async (ev) => {
    const enabled = ev.target.checked;
    if (!invoke) return;
    try {
      await invoke('set_telemetry_choice', { enabled });
      toastFor(enabled ? 'Telemetry enabled' : 'Telemetry disabled', 2000);
    } catch (e) {
      console.warn('Failed to save telemetry choice:', e);
      toastFor('Telemetry choice not saved: ' + errText(e), 3500);
    }
  });
  onToggle('tray-enable-cb', (cb) => ({ enable_tray: cb.checked }));
  onToggle('tray-close-cb', (cb) => ({ close_to_tray: cb.checked }));
  onToggle('update-startup-cb', (cb) => ({ check_updates_on_startup: cb.checked }));
  onToggle('tray-mode-select', (sel) => ({ tray_display_mode: sel.value, tray_show_text: sel.value !== 'chart' }));

  byId('check-update-btn').addEventListener('click', (ev) => { ev.stopPropagation(); runUpdateCheck(false); });
  byId('add-plugin-btn').addEventListener('click', (ev) => { ev.stopPropagation(); addPlugin(); });
  // The manual button and every documentation link: the plugin guide is a chapter of the manual that ships with
  // the program, so none of them leaves the page for an address.
  // Where nothing opens it, the notice says so and where the manual is.
  const openManual = (ev) => {
    ev.preventDefault();
    ev.stopPropagation();
    const section = ev.currentTarget.dataset.openManual;
    if (invoke) invoke('open_manual', section ? { section } : undefined).catch((e) => toastFor('Manual not opened: ' + errText(e), 8000));
  };
  for (const link of document.querySelectorAll('[data-open-manual]')) link.addEventListener('click', openManual);
  byId('open-manual-btn').addEventListener('click', openManual);
  byId('app-version').addEventListener('click', (ev) => {
    if (!updateUrl) return;
    ev.stopPropagation();
    if (invoke) invoke('open_url', { url: updateUrl }).catch((e) => toastFor('Link not opened: ' + errText(e), 8000));
  });
  document.querySelector('.logo').addEventListener('click', () => byId('about-overlay').classList.toggle('visible'));
  for (const id of ['help-overlay', 'about-overlay']) {
    byId(id).addEventListener('click', (ev) => { if (ev.target === ev.currentTarget) closeOverlay(ev.currentTarget); });
  }

  if (invoke) {
    invoke('get_settings').then((s) => {
      if (s && s.check_updates_on_startup === true) setTimeout(() => runUpdateCheck(true), 1500);
    }, () => {});
  }
})();
