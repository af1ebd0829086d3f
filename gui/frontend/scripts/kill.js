// A failed kill names what failed and why: longer to read than the default notice.
const KILL_FAILURE_MS = 6000;

// The first four distinct names of a list of processes.
function namePreview(procs) {
  const names = [];
  for (const t of procs) if (!names.includes(t.name)) names.push(t.name);
  return names.slice(0, 4).join(', ') + (names.length > 4 ? ', ...' : '');
}

function ownProcessesText(count) {
  return count === 1 ? "Velto's own process" : "Velto's own processes";
}

// Why no kill would end the process, as the program words it; null for one a kill may end. Asked before the question,
// so nothing is offered that the program would only refuse after it.
function noKillEnds(p) {
  return KERNEL_PIDS.has(p.pid) ? p.name + ' (PID ' + p.pid + '): Kernel threads cannot be ended' : null;
}

// Whether Kill All counts and asks for the process: Velto's own processes and what no kill ends are left out.
function isKillable(p) {
  return !OWN_PIDS.has(p.pid) && noKillEnds(p) === null;
}

// A process as a question names it and its kill sends it: the program ends it only while its pid still belongs to
// the process that started at that time under that name.
function killTarget(p) {
  return { pid: p.pid, name: p.name, start_time: p.startTime };
}

// A batch to kill as the question will name it: Velto's own processes, which the program refuses, are left out, and
// so is what no kill ends (the first such reason is kept, for a batch of nothing else).
function batchOf(procs) {
  const batch = { targets: [], spared: [], refusal: null };
  for (const p of procs) {
    const refusal = noKillEnds(p);
    if (refusal !== null) batch.refusal ??= refusal;
    else (OWN_PIDS.has(p.pid) ? batch.spared : batch.targets).push(killTarget(p));
  }
  return batch;
}

function askBatch(procs) {
  const { targets, spared, refusal } = batchOf(procs);
  if (targets.length) showKillConfirm('batch', targets, spared);
  else if (spared.length) showToast('Velto does not kill its own processes (' + namePreview(spared) + ').', 3500);
  else if (refusal !== null) showToast(refusal, KILL_FAILURE_MS);
}

// One process: asked about only when a kill may end it.
function askSingle(p) {
  const refusal = noKillEnds(p);
  if (refusal !== null) showToast(refusal, KILL_FAILURE_MS);
  else showKillConfirm('single', [killTarget(p)]);
}

function showKillConfirm(type, targets, spared = []) {
  if (!targets || !targets.length) return;
  pendingKill = { type, targets: targets.slice() };
  const msg = $('kill-modal-msg');
  if (type === 'single') {
    $('kill-modal-title').textContent = 'CONFIRM KILL';
    msg.replaceChildren(document.createTextNode('Kill '), el('b', null, targets[0].name),
                        document.createTextNode(' (PID ' + targets[0].pid + ')?'));
  } else {
    $('kill-modal-title').textContent = 'CONFIRM KILL ALL';
    msg.replaceChildren(document.createTextNode('Kill '), el('b', null, String(targets.length)),
                        document.createTextNode((targets.length === 1 ? ' process (' : ' processes (') + namePreview(targets) + ')?'));
    if (spared.length) {
      msg.appendChild(el('div', 'kill-spared', ownProcessesText(spared.length) + ' (' + namePreview(spared) + ') ' +
                                              (spared.length === 1 ? 'is' : 'are') + ' left out.'));
    }
  }
  $('kill-modal').classList.add('visible');
}

async function confirmKill() {
  $('kill-modal').classList.remove('visible');
  const pk = pendingKill;
  if (!pk || !invoke) return;
  try {
    const answer = pk.type === 'single'
      ? await invoke('kill_process', { process: pk.targets[0] })
      : await invoke('kill_processes', { processes: pk.targets });
    showToast(String(answer));
  } catch (e) {
    showToast(errText(e), KILL_FAILURE_MS);
  }
  // A confirmation opened while this kill was running stays open.
  if (pendingKill === pk) pendingKill = null;
  selectedPid = null;
  upProcs();
}

function cancelKill() {
  $('kill-modal').classList.remove('visible');
  pendingKill = null;
}

function selectedProc() {
  return selectedPid === null ? undefined : PROCS.find((p) => p.pid === selectedPid);
}

function killSelected() {
  const p = selectedProc();
  if (p) askSingle(p);
}

function killAllListed() {
  askBatch(getFilteredProcs());
}

// A click acts on the process or group the button went down on, found again by its pid or name: the rows re-sort
// with every snapshot, so by the release another row may sit under the pointer. It acts on the release itself, not
// on the click event: a snapshot that rewrites a figure under the pointer between press and release replaces the
// text that was pressed, and the web view then sends no click at all.
let pressedRow = null;

function onTablePress(ev) {
  const row = ev.target.closest('.proc-row');
  pressedRow = row && ev.button === 0 ? {
    group: row.classList.contains('group-header') ? row.dataset.group : null,
    pid: Number(row.dataset.pid),
    kill: !!ev.target.closest('.row-kill'),
    x: ev.clientX, y: ev.clientY,
  } : null;
}

function onTableRelease(ev) {
  if (ev.button !== 0) return;
  const press = pressedRow;
  pressedRow = null;
  // A press that wandered off is a drag, not a click.
  if (!press || Math.abs(ev.clientX - press.x) > 4 || Math.abs(ev.clientY - press.y) > 4) return;
  const isKill = press.kill;
  if (press.group !== null) {
    const name = press.group;
    if (isKill) {
      askBatch(PROCS.filter((p) => p.name === name));
    } else {
      if (expandedGroups.has(name)) expandedGroups.delete(name); else expandedGroups.add(name);
      upProcs();
    }
    return;
  }
  const pid = press.pid;
  if (!pid) return;
  if (isKill) {
    const p = PROCS.find((q) => q.pid === pid);
    if (p) askSingle(p);
  } else {
    selectedPid = selectedPid === pid ? null : pid;
    upProcs();
  }
}
