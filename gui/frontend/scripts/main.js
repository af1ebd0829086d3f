// ---------------------------------------------------------------------------
// Start
// ---------------------------------------------------------------------------
findBridge();
if (invoke) {
  invoke('get_app_version').then((v) => {
    APP_VERSION = String(v);
    for (const id of ['app-version', 'about-version']) { const e = $(id); if (e) e.textContent = 'v' + v; }
  }, () => {});
}
if (listenFn) {
  try {
    Promise.resolve(listenFn('velto://open-settings', () => {
      if (typeof openSettingsOverlay === 'function') openSettingsOverlay();
    })).catch((e) => console.warn('Failed to register tray-settings listener:', e));
  } catch (e) {
    console.warn('Failed to register tray-settings listener:', e);
  }
}
wireDashboard();
(async () => {
  await loadSettings();
  showStartNotices();
  await checkTelemetryPrompt();
  // Until the question is answered the clock keeps its initial text, like every panel.
  startClock();
  frame();
  startSnapshotListener();
})();
