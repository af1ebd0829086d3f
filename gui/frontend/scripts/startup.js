// What the program could not read at start (velto.toml, settings.toml): each shown once, one after the other.
async function showStartNotices() {
  if (!invoke) return;
  try {
    const notices = await invoke('get_start_notices');
    if (!Array.isArray(notices)) return;
    // The notice element comes after this script in the document.
    const show = () => notices.forEach((n) => tellInTurn(String(n), 8000));
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', show, { once: true });
    else show();
  } catch (e) {
    console.warn('Start notices unavailable:', e);
  }
}

async function checkTelemetryPrompt() {
  if (!invoke) return;
  let prompted;
  try {
    prompted = await invoke('get_telemetry_prompted');
  } catch (e) {
    console.error('Telemetry prompt error:', e);
    return;
  }
  if (prompted === true) return;
  const modal = $('telem-modal'), yes = $('telem-yes'), no = $('telem-no');
  // Nothing behind the question keeps the focus: the question takes the keyboard (see telemetryPromptKey).
  if (document.activeElement && document.activeElement !== document.body) document.activeElement.blur();
  modal.classList.add('visible');
  await new Promise((resolve) => {
    let busy = false;
    const choose = async (enabled) => {
      if (busy) return;
      busy = true;
      try {
        await invoke('set_telemetry_choice', { enabled });
      } catch (e) {
        // The question comes back at the next start; the monitor must not wait on it.
        console.warn('Failed to save telemetry choice:', e);
        showToast('Telemetry choice not saved: ' + errText(e), 3500);
      }
      yes.removeEventListener('click', onYes);
      no.removeEventListener('click', onNo);
      closeOverlay(modal);
      resolve();
    };
    const onYes = () => choose(true);
    const onNo = () => choose(false);
    yes.addEventListener('click', onYes);
    no.addEventListener('click', onNo);
  });
}

function startPolling() {
  if (!pollTimer) pollTimer = setInterval(() => frame(), 1000);
}

async function startSnapshotListener() {
  if (!listenFn) {
    try {
      const b = window.veltoBridge;
      if (b && typeof b.listen === 'function') listenFn = b.listen.bind(b);
    } catch (e) { /* polling below */ }
  }
  if (!listenFn) {
    console.warn('Event bridge missing: polling for snapshots every second');
    startPolling();
    return;
  }
  try {
    await listenFn('velto://snapshot', (ev) => { frame(ev ? ev.payload : undefined); });
  } catch (e) {
    console.error('listen(velto://snapshot) failed, falling back to polling:', e);
    startPolling();
  }
}
