'use strict';
// The process watchlist: sorting, search, category filters, tree groups and
// both kill flows with the exact commands they send.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { fileSession } = require('./lib/harness');
const { snapshot, proc, startTimeOf } = require('./lib/fixtures');

const s = fileSession();

const rows = (p) => p.page.locator('#proctbody tr').evaluateAll((trs) => trs.map((tr) =>
  tr.querySelector('.pname').textContent + (tr.querySelector('.group-count') ? ' ' + tr.querySelector('.group-count').textContent : '')));
const rowPids = (p) => p.page.locator('#proctbody tr').evaluateAll((trs) => trs.map((tr) => Number(tr.dataset.pid || 0)));
const kills = (p) => p.calls().then((calls) => calls.filter((c) => c.cmd.startsWith('kill_')).map((c) => [c.cmd, c.args]));
// A process as the kill commands name it, with the start time the fixtures give it.
const target = (pid, name) => ({ pid, name, start_time: startTimeOf(pid) });

describe('process watchlist', () => {
  it('sorts by the chosen column and keeps ties in snapshot order', async () => {
    const p = await s.ready({});
    const steps = [
      { click: null, names: ['python3', 'ollama', 'firefox-esr', 'code', 'code', 'postgres', 'Xorg', 'systemd'], header: ['MEM ▼'] },
      { click: 'th[data-sort="name"]', names: ['code', 'code', 'firefox-esr', 'ollama', 'postgres', 'python3', 'systemd', 'Xorg'], header: ['NAME ▲'] },
      { click: 'th[data-sort="name"]', names: ['Xorg', 'systemd', 'python3', 'postgres', 'ollama', 'firefox-esr', 'code', 'code'], header: ['NAME ▼'] },
      { click: '.sbtn[data-sort="cpu"]', names: ['python3', 'code', 'firefox-esr', 'Xorg', 'code', 'ollama', 'postgres', 'systemd'], header: ['CPU% ▼'] },
      { click: 'th[data-sort="pid"]', names: ['systemd', 'Xorg', 'code', 'code', 'python3', 'ollama', 'postgres', 'firefox-esr'], header: ['PID ▲'] },
      { click: '.sbtn[data-sort="vram"]', names: ['python3', 'ollama', 'systemd', 'Xorg', 'code', 'code', 'postgres', 'firefox-esr'], header: ['VRAM ▼'] },
      { click: '#tree-toggle-btn', names: ['python3', 'ollama', 'systemd', 'Xorg', 'code (2)', 'postgres', 'firefox-esr'], header: ['VRAM ▼'] },
    ];
    for (const step of steps) {
      if (step.click) await p.page.click(step.click);
      assert.deepEqual(await rows(p), step.names, step.click || 'stored sort column "memory"');
      assert.deepEqual(await p.page.locator('th.active').allTextContents(), step.header, step.click);
      // The two processes named code tie on the name and keep their snapshot order either way.
      const pids = await rowPids(p);
      if (step.click === 'th[data-sort="name"]') assert.ok(pids.indexOf(1450) < pids.indexOf(1451), step.click);
    }
    assert.deepEqual(await p.page.locator('.sbtn.on').evaluateAll((b) => b.map((x) => x.dataset.sort || x.id)), ['tree-toggle-btn', 'vram']);
    await p.finish();
  });

  it('narrows the list by search and category and says how many match', async () => {
    const p = await s.ready({});
    await p.page.keyboard.press('/');
    assert.ok(await p.visible('#proc-search'));
    await p.page.keyboard.type('CO');
    assert.equal(await p.text('#search-count'), '2 matches');
    assert.deepEqual(await rows(p), ['code', 'code']);
    assert.equal(await p.text('#kill-info'), '2 processes match');
    assert.equal(await p.text('#kill-all-btn'), 'Kill All (2)');
    assert.equal(await p.visible('#kill-selected-btn'), false);
    await p.page.fill('#search-input', 'zzz');
    assert.equal(await p.text('#search-count'), '0 matches');
    assert.deepEqual(await rows(p), []);
    assert.equal(await p.visible('#kill-bar'), false);
    // Said in the table, not left blank.
    assert.ok(await p.visible('#proc-empty'));
    assert.equal(await p.text('#proc-empty'), 'No matching processes');
    await p.page.keyboard.press('Escape');
    assert.equal(await p.visible('#proc-search'), false);
    assert.equal(await p.page.inputValue('#search-input'), '');
    assert.equal((await rows(p)).length, 8);
    assert.equal(await p.visible('#proc-empty'), false);

    const filters = [
      { tab: 'ai', names: ['python3', 'ollama'], info: '2 processes match' },
      { tab: 'dev', names: ['code', 'code'], info: '2 processes match' },
      { tab: 'watch', names: ['postgres'], info: '1 process matches', all: 'Kill All (1)' },
      { tab: 'all', names: null, info: null },
    ];
    for (const f of filters) {
      await p.page.click(`.cat-tab[data-cat="${f.tab}"]`);
      if (f.names) assert.deepEqual(await rows(p), f.names, f.tab);
      if (f.info) assert.equal(await p.text('#kill-info'), f.info, f.tab);
      else assert.equal(await p.visible('#kill-bar'), false, f.tab);
      if (f.all) assert.equal(await p.text('#kill-all-btn'), f.all);
      assert.deepEqual(await p.page.locator('.cat-tab.on').evaluateAll((t) => t.map((x) => x.dataset.cat)), [f.tab]);
    }
    await p.finish();
  });

  it('groups processes by exact name in the tree view', async () => {
    const p = await s.ready({ snapshot: snapshot({ processes: [
      proc(21, 'python3', { cat: 'Ai', memMB: 100, cpu: 5 }),
      proc(22, 'python3', { cat: 'Watch', memMB: 200, cpu: 6, vramMB: 512 }),
      proc(23, 'python3', { memMB: 50 }),
      proc(31, 'Code', { cat: 'Dev', memMB: 300 }),
      proc(32, 'code', { memMB: 10 }),
      proc(33, 'code', { memMB: 20 }),
      proc(41, 'bash', { memMB: 5 }),
    ] }) });
    await p.page.keyboard.press('t');
    assert.deepEqual(await rows(p), ['python3 (3)', 'Code', 'code (2)', 'bash']);
    const header = p.page.locator('tr[data-key="g:python3"]');
    assert.equal(await header.getAttribute('class'), 'proc-row group-header cat-watch');
    assert.equal(await header.locator('.group-arrow').textContent(), '▸');
    assert.equal(await header.locator('.cat-dot').textContent(), '★');
    assert.equal(await header.locator('.pmem').textContent(), '350 MB');
    assert.equal(await header.locator('.pvram').textContent(), '512 MB');
    assert.equal(await p.page.locator('tr[data-key="g:code"] .cat-dot').textContent(), '·');
    assert.equal(await p.page.locator('tr[data-key="p:31"] .cat-dot').textContent(), '■');

    await header.click();
    assert.deepEqual(await rows(p), ['python3 (3)', 'python3', 'python3', 'python3', 'Code', 'code (2)', 'bash']);
    assert.equal(await header.locator('.group-arrow').textContent(), '▾');
    assert.equal(await p.page.locator('tr.group-child').count(), 3);
    // Expansion survives snapshots and switching the tree off and on.
    await p.feed(snapshot({ processes: [proc(21, 'python3', { cat: 'Ai' }), proc(23, 'python3'), proc(41, 'bash')] }));
    await p.page.keyboard.press('t');
    await p.page.keyboard.press('t');
    assert.deepEqual(await rows(p), ['python3 (2)', 'python3', 'python3', 'bash']);
    assert.equal(await p.page.locator('tr[data-key="g:python3"]').getAttribute('class'), 'proc-row group-header cat-ai');
    await p.finish();
  });

  it('kills the selected process after confirmation', async () => {
    const p = await s.ready({});
    await p.page.click('tr[data-pid="2001"] .pname');
    assert.equal(await p.text('#kill-info'), 'python3 (PID 2001)');
    assert.ok(await p.visible('#kill-selected-btn'));
    assert.equal(await p.visible('#kill-all-btn'), false, 'no Kill All without a narrowed list');
    assert.match(await p.page.locator('tr[data-pid="2001"]').getAttribute('class'), /selected/);
    // A snapshot keeps the selection while the process is listed.
    await p.feed(snapshot());
    assert.equal(await p.text('#kill-info'), 'python3 (PID 2001)');

    await p.page.click('#kill-selected-btn');
    assert.ok(await p.visible('#kill-modal.visible'));
    assert.equal(await p.text('#kill-modal-title'), 'CONFIRM KILL');
    assert.equal(await p.text('#kill-modal-msg'), 'Kill python3 (PID 2001)?');
    assert.equal(await p.text('#kill-modal-msg b'), 'python3');
    await p.page.click('#kill-modal-yes');
    await p.page.locator('#toast.show').waitFor();
    assert.equal(await p.text('#toast'), 'Killed PID 2001');
    assert.deepEqual(await kills(p), [['kill_process', { process: target(2001, 'python3') }]]);
    assert.equal(await p.visible('#kill-bar'), false);
    assert.equal(await p.page.locator('tr.selected').count(), 0);
    await p.finish();
  });

  it('kills a whole group, hidden members included, with one batch command', async () => {
    const p = await s.ready({ snapshot: snapshot({ processes: [
      proc(51, 'python3', { cat: 'Ai', memMB: 300 }),
      proc(52, 'bash', { memMB: 10 }),
      proc(53, 'python3', { memMB: 200 }),
      proc(54, 'python3', { cat: 'Ai', memMB: 100 }),
    ] }) });
    await p.page.keyboard.press('2');
    await p.page.keyboard.press('t');
    assert.deepEqual(await rows(p), ['python3 (2)']);
    await p.page.locator('tr[data-key="g:python3"]').hover();
    assert.equal(await p.page.locator('tr[data-key="g:python3"] .row-kill').getAttribute('title'), 'Kill all python3');
    await p.page.click('tr[data-key="g:python3"] .row-kill');
    assert.equal(await p.text('#kill-modal-title'), 'CONFIRM KILL ALL');
    assert.equal(await p.text('#kill-modal-msg'), 'Kill 3 processes (python3)?');
    assert.deepEqual(await rows(p), ['python3 (2)'], 'the group stays collapsed');
    await p.page.keyboard.press('y');
    await p.page.locator('#toast.show').waitFor();
    assert.equal(await p.text('#toast'), 'Killed all 3 processes');
    assert.deepEqual(await kills(p), [['kill_processes', { processes: [51, 53, 54].map((pid) => target(pid, 'python3')) }]]);
    await p.finish();
  });

  it('confirms Kill All with a preview of the names and can be cancelled', async () => {
    const procs = [proc(61, 'a-worker'), proc(62, 'b-worker'), proc(63, 'c-worker'), proc(64, 'a-worker'), proc(65, 'd-worker'), proc(66, 'e-worker')];
    const p = await s.ready({ snapshot: snapshot({ processes: procs }), settingsOverrides: { sort_column: 'pid', sort_ascending: true } });
    await p.page.keyboard.press('/');
    await p.page.keyboard.type('worker');
    await p.page.click('#kill-all-btn');
    assert.equal(await p.text('#kill-modal-msg'), 'Kill 6 processes (a-worker, b-worker, c-worker, d-worker, ...)?');
    await p.page.click('#kill-modal-no');
    assert.equal(await p.visible('#kill-modal.visible'), false);
    await p.page.click('#kill-all-btn');
    await p.page.mouse.click(5, 5);
    assert.equal(await p.page.evaluate(() => pendingKill), null, 'the backdrop cancels');
    await p.page.click('#kill-all-btn');
    await p.page.click('#kill-modal-yes');
    await p.page.locator('#toast.show').waitFor();
    assert.deepEqual(await kills(p), [['kill_processes', { processes: procs.map((q) => target(q.pid, q.name)) }]]);
    await p.finish();
  });

  it('shows a failed kill as the notice and clears the selection', async () => {
    const p = await s.ready({ responses: { kill_process: { error: 'Access denied or not found: 5 (0x80070005)' } } });
    await p.page.click('tr[data-pid="3100"]');
    await p.page.keyboard.press('Delete');
    assert.equal(await p.text('#kill-modal-msg'), 'Kill postgres (PID 3100)?');
    await p.page.click('#kill-modal-yes');
    await p.page.locator('#toast.show').waitFor();
    assert.equal(await p.text('#toast'), 'Access denied or not found: 5 (0x80070005)');
    assert.equal(await p.page.locator('tr.selected').count(), 0);
    assert.deepEqual(await kills(p), [['kill_process', { process: target(3100, 'postgres') }]]);
    await p.finish();
  });

  it('sends each process as its question named it, also when a later snapshot shows its pid under another start', async () => {
    const before = [proc(2001, 'python3', { memMB: 300 }), proc(2002, 'python3', { memMB: 200 }), proc(41, 'bash', { memMB: 10 })];
    // Both pythons ended and their pids went to new processes of the same name.
    const after = [proc(2001, 'python3', { memMB: 300, startTime: '7' }), proc(2002, 'python3', { memMB: 200, startTime: '133801234567890123456' }),
      proc(41, 'bash', { memMB: 10 })];
    const p = await s.ready({ snapshot: snapshot({ processes: before }) });
    await p.page.click('tr[data-pid="2001"] .pname');
    await p.page.keyboard.press('x');
    assert.equal(await p.text('#kill-modal-msg'), 'Kill python3 (PID 2001)?');
    await p.feed(snapshot({ processes: after }));
    await p.page.keyboard.press('y');
    await p.page.locator('#toast.show').waitFor();

    await p.feed(snapshot({ processes: before }));
    await p.page.keyboard.press('/');
    await p.page.keyboard.type('python');
    await p.page.keyboard.press('Enter');
    await p.page.keyboard.press('Shift+X');
    assert.equal(await p.text('#kill-modal-msg'), 'Kill 2 processes (python3)?');
    await p.feed(snapshot({ processes: after }));
    await p.page.keyboard.press('y');
    await p.untilText('#toast', 'Killed all 2 processes');
    assert.deepEqual(await kills(p), [
      ['kill_process', { process: target(2001, 'python3') }],
      ['kill_processes', { processes: [target(2001, 'python3'), target(2002, 'python3')] }],
    ]);
    await p.finish();
  });

  it('neither selects nor kills a row whose process id is 0', async () => {
    const p = await s.ready({ snapshot: snapshot({ processes: [proc(0, 'idle-task', { cat: 'Watch' }), proc(71, 'nginx', { cat: 'Watch' })] }) });
    await p.page.click('tr[data-pid="0"] .pname');
    assert.equal(await p.page.locator('tr.selected').count(), 0);
    await p.page.locator('tr[data-pid="0"]').hover();
    await p.page.click('tr[data-pid="0"] .row-kill');
    assert.equal(await p.visible('#kill-modal.visible'), false);
    // It is still a target of Kill All.
    await p.page.keyboard.press('4');
    await p.page.keyboard.press('Shift+X');
    await p.page.keyboard.press('y');
    await p.page.locator('#toast.show').waitFor();
    assert.deepEqual((await kills(p))[0][1].processes.map((t) => t.pid).sort(), [0, 71]);
    await p.finish();
  });

  it('acts on the row the button went down on when a snapshot re-sorts the rows before the release', async () => {
    // Sorted by CPU: alpha leads, then the next snapshot puts beta where alpha was.
    const before = [proc(11, 'alpha', { cpu: 50 }), proc(12, 'alpha', { cpu: 40 }), proc(21, 'beta', { cpu: 2 }), proc(22, 'beta', { cpu: 1 })];
    const after = [proc(11, 'alpha', { cpu: 1 }), proc(12, 'alpha', { cpu: 1 }), proc(21, 'beta', { cpu: 90 }), proc(22, 'beta', { cpu: 80 })];
    const cases = [
      { tree: true, press: 'tr[data-key="g:alpha"]', want: async (p) => [await rows(p), await p.page.locator('tr.group-child').count()],
        expected: [['beta (2)', 'alpha (2)', 'alpha', 'alpha'], 2] },
      { tree: false, press: 'tr[data-pid="11"]', want: async (p) => [await p.text('#kill-info'), await p.page.locator('tr.selected').getAttribute('data-pid')],
        expected: ['alpha (PID 11)', '11'] },
    ];
    for (const c of cases) {
      const p = await s.ready({ settingsOverrides: { sort_column: 'cpu' }, snapshot: snapshot({ processes: before }) });
      if (c.tree) await p.page.keyboard.press('t');
      const box = await p.page.locator(c.press).boundingBox();
      await p.page.mouse.move(box.x + box.width / 3, box.y + box.height / 2);
      await p.page.mouse.down();
      await p.feed(snapshot({ processes: after }));
      assert.notEqual(await p.page.locator(c.press).boundingBox().then((b) => b.y), box.y, 'the pressed row moved away');
      await p.page.mouse.up();
      assert.deepEqual(await c.want(p), c.expected, c.tree ? 'tree' : 'flat');
      await p.finish();
    }
  });

  it('counts one process in the singular', async () => {
    const p = await s.ready({});
    await p.page.keyboard.press('4');
    assert.equal(await p.text('#kill-info'), '1 process matches');
    await p.page.keyboard.press('Shift+X');
    assert.equal(await p.text('#kill-modal-msg'), 'Kill 1 process (postgres)?');
    await p.page.keyboard.press('n');
    await p.finish();
  });

  it("leaves Velto's own processes out of Kill All, says so, and shows the failure as the program words it", async () => {
    const procs = [proc(7001, 'velto-gui', { cat: 'Watch' }), proc(7002, 'WebKitWebProcess', { cat: 'Watch' }),
      proc(61, 'worker-a', { cat: 'Watch' }), proc(62, 'worker-b', { cat: 'Watch' })];
    const failure = 'Killed 1/2 (1 failed): worker-b (PID 62): Operation not permitted (os error 1)';
    const cases = [
      { name: 'own pids named', own: [7001, 7002], button: 'Kill All (2)', question: 'Kill 2 processes (worker-a, worker-b)?',
        spared: "Velto's own processes (velto-gui, WebKitWebProcess) are left out.", pids: [61, 62] },
      { name: 'one own pid', own: [7001], button: 'Kill All (3)', question: 'Kill 3 processes (worker-a, worker-b, WebKitWebProcess)?',
        spared: "Velto's own process (velto-gui) is left out.", pids: [61, 62, 7002] },
      // A program that names none: nothing is left out.
      { name: 'no list', own: undefined, button: 'Kill All (4)', question: 'Kill 4 processes (worker-a, worker-b, velto-gui, WebKitWebProcess)?',
        spared: null, pids: [61, 62, 7001, 7002] },
    ];
    for (const c of cases) {
      const snap = snapshot({ processes: procs });
      if (c.own) snap.own_pids = c.own;
      const p = await s.ready({ snapshot: snap, settingsOverrides: { sort_column: 'pid', sort_ascending: true },
        responses: { kill_processes: { error: failure } } });
      await p.page.keyboard.press('4');
      assert.equal(await p.text('#kill-all-btn'), c.button, c.name);
      await p.page.click('#kill-all-btn');
      assert.equal(await p.text('#kill-modal-msg'), c.question + (c.spared ?? ''), c.name);
      const spared = await p.page.locator('#kill-modal-msg .kill-spared').allTextContents();
      assert.deepEqual(spared, c.spared === null ? [] : [c.spared], c.name);
      await p.page.keyboard.press('y');
      await p.untilText('#toast', failure);
      assert.deepEqual(await kills(p), [['kill_processes', { processes: c.pids.map((pid) => target(pid, procs.find((q) => q.pid === pid).name)) }]], c.name);
      await p.finish();
    }
  });

  it("asks nothing when only Velto's own processes are listed", async () => {
    const snap = snapshot({ processes: [proc(7001, 'velto-gui'), proc(7002, 'velto-gui'), proc(61, 'worker-a')] });
    snap.own_pids = [7001, 7002];
    const p = await s.ready({ snapshot: snap });
    await p.page.keyboard.press('/');
    await p.page.keyboard.type('velto');
    await p.page.keyboard.press('Enter');
    assert.equal(await p.text('#kill-info'), '2 processes match');
    assert.equal(await p.visible('#kill-all-btn'), false, 'no Kill All with nothing it may kill');
    await p.page.keyboard.press('Shift+X');
    assert.equal(await p.visible('#kill-modal.visible'), false);
    await p.untilText('#toast', 'Velto does not kill its own processes (velto-gui).');
    // The tree view's group of them asks nothing either.
    await p.page.keyboard.press('t');
    await p.page.hover('tr.group-header');
    await p.page.click('tr.group-header .row-kill');
    assert.equal(await p.visible('#kill-modal.visible'), false);
    assert.deepEqual(await kills(p), []);
    await p.finish();
  });

  it('offers no kill of a kernel thread: the refusal comes before any question, and Kill All leaves them out', async () => {
    const procs = [proc(57, 'kdevtmpfs', { cat: 'Watch' }), proc(2683, 'kworker/u32:2-writeback', { cat: 'Watch' }),
      proc(61, 'worker-a', { cat: 'Watch' })];
    const snap = snapshot({ processes: procs });
    snap.kernel_thread_pids = [57, 2683];
    const p = await s.ready({ snapshot: snap, settingsOverrides: { sort_column: 'pid', sort_ascending: true } });
    const refusal = (name, pid) => name + ' (PID ' + pid + '): Kernel threads cannot be ended';
    const noQuestion = async (what) => assert.equal(await p.visible('#kill-modal.visible'), false, what);

    await p.page.click('tr[data-pid="57"] .pname');
    await p.page.keyboard.press('x');
    await noQuestion('x');
    await p.untilText('#toast', refusal('kdevtmpfs', 57));
    await p.page.click('#kill-selected-btn');
    await noQuestion('the Kill button');
    await p.page.locator('tr[data-pid="2683"]').hover();
    await p.page.click('tr[data-pid="2683"] .row-kill');
    await noQuestion("the row's kill button");
    await p.untilText('#toast', refusal('kworker/u32:2-writeback', 2683));

    await p.page.keyboard.press('4');
    assert.equal(await p.text('#kill-all-btn'), 'Kill All (1)');
    await p.page.keyboard.press('Shift+X');
    assert.equal(await p.text('#kill-modal-msg'), 'Kill 1 process (worker-a)?');
    await p.page.keyboard.press('n');

    // A search that finds kernel threads alone offers nothing to kill.
    await p.page.keyboard.press('/');
    await p.page.keyboard.type('kdev');
    await p.page.keyboard.press('Enter');
    assert.equal(await p.visible('#kill-all-btn'), false);
    await p.page.keyboard.press('Shift+X');
    await noQuestion('Kill All');
    await p.untilText('#toast', refusal('kdevtmpfs', 57));
    assert.deepEqual(await kills(p), []);
    await p.finish();
  });

  it("shows a plugin's label after the process name, as text, cut before the name", async () => {
    const procs = [proc(2001, 'python3', { memMB: 900, label: 'job 17' }), proc(2002, 'node', { memMB: 800, label: '<b>bold</b> & "quoted"' }),
      proc(2003, 'bash', { memMB: 700 })];
    const p = await s.ready({ snapshot: snapshot({ processes: procs }) });
    const cells = () => p.page.locator('#proctbody tr').evaluateAll((trs) => trs.map((tr) => {
      const td = tr.querySelector('td'), name = td.querySelector('.pname'), label = td.querySelector('.plabel');
      return { name: name.textContent, label: label.textContent, labelShown: label.getClientRects().length > 0, title: td.title,
        nameWhole: name.getBoundingClientRect().right <= td.getBoundingClientRect().right, markup: td.querySelectorAll('b').length };
    }));
    assert.deepEqual((await cells()).map(({ nameWhole, ...rest }) => rest), [
      { name: 'python3', label: 'job 17', labelShown: true, title: 'python3 · job 17', markup: 0 },
      { name: 'node', label: '<b>bold</b> & "quoted"', labelShown: true, title: 'node · <b>bold</b> & "quoted"', markup: 0 },
      { name: 'bash', label: '', labelShown: false, title: 'bash', markup: 0 },
    ]);
    // A label that comes later, or changes, is shown with the next snapshot.
    procs[2] = proc(2003, 'bash', { memMB: 700, label: 'build 9' });
    await p.feed(snapshot({ processes: procs }));
    assert.equal((await cells())[2].label, 'build 9');
    // At the narrowest watchlist the label gives way before the name.
    for (let i = 0; i < 14; i++) await p.page.keyboard.press(']');
    await p.until(() => document.getElementById('watchlist-panel').classList.contains('no-pid'));
    await p.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
    const narrow = await cells();
    assert.ok(narrow.every((c) => c.nameWhole), JSON.stringify(narrow));
    await p.finish();
  });

  it('keeps only the rows near the visible part in the document, and scrolls through all of them', async () => {
    const many = Array.from({ length: 2000 }, (_, i) => proc(1000 + i, 'p' + i, { memMB: 4000 - i }));
    const p = await s.ready({ snapshot: snapshot({ processes: many }) });
    const procRows = () => p.page.locator('#proctbody tr[data-pid]').count();
    await p.page.locator('tr[data-pid="1000"]').waitFor();
    const inDocument = await procRows();
    assert.ok(inDocument > 10 && inDocument < 200, `${inDocument} rows in the document`);
    // The table still scrolls as if every row were there.
    const area = p.page.locator('.table-area');
    const { scrollHeight, rowHeight } = await area.evaluate((a) => ({
      scrollHeight: a.scrollHeight, rowHeight: document.querySelector('tr[data-pid="1000"]').getBoundingClientRect().height }));
    assert.ok(scrollHeight > 1900 * rowHeight, `scroll height ${scrollHeight} for rows of ${rowHeight}`);
    await area.evaluate((a) => { a.scrollTop = a.scrollHeight; });
    await p.page.locator('tr[data-pid="2999"]').waitFor();
    assert.equal(await p.page.locator('tr[data-pid="1000"]').count(), 0);
    assert.ok(await procRows() < 200);
    // A later snapshot keeps the scrolled window.
    await p.feed(snapshot({ processes: many }));
    assert.equal(await p.page.locator('tr[data-pid="2999"]').count(), 1);
    await p.finish();
  });
});
