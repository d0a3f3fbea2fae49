// What the user waits for after one agent event on a wall of 1,000 tiles, in the real program:
// the frame that shows the event, from its start (the time its animation callbacks are given,
// before the page's update of the wall) to the first task after it, that is the page's update
// and the engine's style, layout and paint, all on the web process's main thread; the frame
// after it too (what an event leaves to the next frame is waited for as well); and beside them
// the time from the event's arrival in the page to the end of its frame. 1,000 claude sessions
// across 8 open projects, the wall shown at its top; one event at a time: a tile's text and
// state (an agent prints), a menu shown (its tile moved to the front of its group, the queue
// badge shown, the counts, the waiting cue started) and gone again, each for tiles in view and
// out of view; and the waiting cue's own beats while a menu waits. The counts cross a digit at
// each print (1,000 idle agents become 999). The reference is the same measure over frames in
// which nothing changed, taken in the same run between the events. Goals: a frame with its
// tile in view at most 8 ms at the median (quiet machine) and at most 16 ms at the p95 (under
// load), the waiting switch included; and no box outside the event's own group (tabs, badge,
// the status bar's buttons and counts, group heads, the body, the footer) moved or resized,
// other than a badge or a group count whose own text it changed.
import fs from 'node:fs';
import path from 'node:path';
import { pollUntil } from '../tests/e2e/harness.js';
import { loadNote, quantile, startOnProjects, startSessions, verdict, writeMenuScreens } from './lib/mission_bench.js';
import { runBench, stopIdeAndSessions } from './lib/run.js';

const PROJECTS = 8;
const AGENTS = 1000;
const ROUNDS = 10;
const QUIET_FRAMES = 4; // no-change frames taken after each round
const BLOCK = 50;
const MEDIAN_GOAL_MS = 8;
const P95_GOAL_MS = 16;
const HOLD_S = 1.2; // a menu stays on screen this long: the waiting cue beats meanwhile

// Installed once in the page: a listener of the page's own agent events, registered after the
// page's, that times each event's frame and the next from its arrival to the first task after
// each, and no-change frames timed the same way from a plain task; the waiting cue's beats (the
// page's class switched by its timer) are timed the same way. The boxes outside the event's
// group are read before the event (at the end of the previous measure) and after its frames.
const INSTALL = `
  if (window.__frames) { done(true); return; }
  const f = window.__frames = { events: [], quiet: [], busy: false, moved: [] };
  const SELECTOR = '.mc-tab, .mc-badge, .mc-stat, .mc-stat b, #mc-body, .mc-group-head, .mc-group-count, .mc-proj-close, .mc-foot';
  // The status bar's boxes never move, whatever their counts say.
  const FIXED = '.mc-stat, .mc-stat b';
  const boxes = () => [...document.querySelectorAll(SELECTOR)]
    .map((el) => { const r = el.getBoundingClientRect(); return [el, r.x, r.y, r.width, r.height, el.textContent]; });
  f.before = boxes();
  const body = document.getElementById('mc-body');
  const inView = (id) => {
    const tile = id && document.querySelector('.mc-tile[data-id="' + id + '"]');
    if (!tile) return false;
    const t = tile.getBoundingClientRect(); const b = body.getBoundingClientRect();
    return t.bottom > b.top && t.top < b.bottom && t.right > b.left && t.left < b.right;
  };
  const channel = new MessageChannel();
  let pending = null;
  // Two frames: the one that shows the change, and the next.
  channel.port1.onmessage = () => {
    const now = performance.now();
    const m = pending;
    if (m.step === 1) {
      m.frame1 = now - m.t1; m.ms = now - m.t0; m.step = 2;
      requestAnimationFrame((start) => { m.t3 = start; channel.port2.postMessage(0); });
      return;
    }
    m.frame2 = now - m.t3;
    pending = null;
    const row = { kind: m.kind, inView: m.inView, frame: m.frame1, next: m.frame2, ms: m.ms };
    if (m.kind === 'quiet') f.quiet.push(row);
    else {
      const after = new Map(boxes().map((b) => [b[0], b]));
      let moved = 0;
      for (const b of f.before) {
        const a = after.get(b[0]);
        if (!a) continue;
        const fixed = b[0].matches(FIXED);
        if (!fixed && m.project !== null && b[0].closest('.mc-group')?.dataset.project === m.project && !b[0].classList.contains('mc-group-head')) continue;
        // What shows the change in its text (a count) may change its box; what is around it may not.
        if (!fixed && a[5] !== b[5]) continue;
        if (Math.abs(a[1] - b[1]) > 0.5 || Math.abs(a[2] - b[2]) > 0.5 || Math.abs(a[3] - b[3]) > 0.5 || Math.abs(a[4] - b[4]) > 0.5) {
          moved += 1;
          if (f.moved.length < 8) f.moved.push(b[0].className || b[0].id || b[0].tagName);
        }
      }
      row.moved = moved;
      f.events.push(row);
      f.before = [...after.values()];
    }
    f.busy = false;
  };
  const measure = (kind, t0, project, id) => {
    f.busy = true;
    pending = { kind, t0, project, step: 1, inView: inView(id) };
    requestAnimationFrame((start) => { pending.t1 = start; channel.port2.postMessage(0); });
  };
  f.quietFrame = () => new Promise((resolve) => {
    const go = () => {
      if (f.busy) { setTimeout(go, 5); return; }
      measure('quiet', performance.now(), null, null);
      const wait = () => (f.busy ? setTimeout(wait, 5) : resolve());
      wait();
    };
    go();
  });
  const handler = window.__host.transformCallback((e) => {
    const t0 = performance.now();
    if (f.busy) return; // the frames under way show this one too
    const payload = e && e.payload !== undefined ? e.payload : e;
    if (e.event === 'mc:queue') measure('queue', t0, null, null);
    else measure(String(payload?.state ?? 'agent'), t0, String(payload?.project ?? ''), String(payload?.id ?? ''));
  });
  // The waiting cue's beats: the page's class, switched by its timer.
  new MutationObserver(() => {
    if (!f.busy) measure('waiting cue beat', performance.now(), null, null);
  }).observe(document.querySelector('.mc-page'), { attributes: true, attributeFilter: ['class'] });
  Promise.all(['agent:state', 'mc:queue'].map((event) =>
    window.__host.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler })))
    .then(() => done(true), (error) => done(String(error)));`;

const QUIET = 'window.__frames.quietFrame().then(() => done(true));';
const READ = 'const f = window.__frames; const r = { events: f.events, quiet: f.quiet, moved: f.moved }; f.events = []; f.quiet = []; f.moved = []; return r;';
const IDLE = 'const f = window.__frames; (function wait() { if (f.busy) setTimeout(wait, 5); else done(true); })();';

const stateOf = (ide, id) => ide.driver.executeScript(
  'const t = document.querySelector(`.mc-tile[data-id="${arguments[0]}"]`); return t ? t.className : "";', id);

async function waitState(ide, id, cls, what) {
  await pollUntil(async () => (await stateOf(ide, id)).includes(cls), { what, timeoutMs: 30000 });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function main() {
  const { ide, records, folders } = await startOnProjects('varnolt-bench-frame-', PROJECTS);
  try {
    const d = ide.driver;
    const { prompt, shown, ...menu } = writeMenuScreens(records);
    // The menu agents: the prompt, then at each typed key the menu and the prompt in turn.
    const plan = path.join(records, 'plan');
    const steps = [`show ${prompt}`];
    for (let r = 0; r < 2 * ROUNDS + 1; r++) steps.push('key', `show ${shown}`, 'key', `show ${prompt}`);
    fs.writeFileSync(plan, `${steps.join('\n')}\nsleep 600\n`);

    const ids = Array.from({ length: AGENTS }, (_, i) => `agent-${i}`);
    for (let i = 0; i < AGENTS; i += BLOCK)
      await startSessions(ide, ids.slice(i, i + BLOCK).map((id, k) => ({ id, cwd: folders[(i + k) % PROJECTS] })),
        { cols: menu.cols, rows: menu.rows });
    // One menu agent per project (the first of each: the first project's is the wall's first
    // tile); the others stay at their prompt.
    const menuAgents = ids.slice(0, PROJECTS);
    for (const [i, id] of menuAgents.entries()) {
      const r = await ide.invoke('pty_write', { id, data: `play ${plan} ${path.join(records, `keys-${i}`)}\n` });
      if (!r.ok) throw new Error(`pty_write: ${r.error}`);
    }
    await pollUntil(() => d.executeScript('return document.querySelectorAll(".mc-tile.state-idle").length').then((n) => n === AGENTS),
      { what: 'every agent idle', timeoutMs: 180000, intervalMs: 500 });
    await sleep(1500);
    const installed = await ide.runAsync(INSTALL);
    if (installed !== true) throw new Error(`frame probe: ${installed}`);
    for (let i = 0; i < 2 * QUIET_FRAMES; i++) await ide.runAsync(QUIET);
    await d.executeScript(READ); // the first frames warm the probe up

    // Agents of the first project, whose tiles the wall shows at its top, and agents of the
    // others, out of view.
    const firstGroup = ids.filter((_, i) => i % PROJECTS === 0 && i >= PROJECTS).slice(0, 6);
    const elsewhere = ids.filter((_, i) => i % PROJECTS !== 0 && i >= PROJECTS);
    const events = [];
    const quiet = [];
    const moved = [];
    const keys = new Map(menuAgents.map((id) => [id, 0]));
    const print = async (id, r) => {
      await ide.invoke('pty_write', { id, data: `print building step ${r}\\r\\n\n` });
      await waitState(ide, id, 'state-working', `${id} working`);
      await waitState(ide, id, 'state-idle', `${id} idle`);
    };
    const menuRound = async (agent) => {
      keys.set(agent, keys.get(agent) + 1);
      await ide.invoke('pty_write', { id: agent, data: '1' });
      await waitState(ide, agent, 'state-waiting-confirmation', `${agent} waiting`);
      await sleep(HOLD_S * 1000);
      await ide.invoke('pty_write', { id: agent, data: '1' });
      await waitState(ide, agent, 'state-idle', `${agent} idle again`);
      await pollUntil(() => d.executeScript('return document.getElementById("mc-qbadge").hidden'), { what: 'the badge hidden', timeoutMs: 30000 });
      await sleep(300);
    };
    for (let r = 0; r < ROUNDS; r++) {
      // Plain agents print: each tile turns to working with its new text, then back to idle.
      await print(firstGroup[r % firstGroup.length], r);
      await print(elsewhere[(r * 37) % elsewhere.length], r);
      // A menu agent shows its menu (the tile to the front, the badge shown), then leaves it:
      // the wall's first tile, then one out of view.
      await menuRound(menuAgents[0]);
      await menuRound(menuAgents[1 + (r % (PROJECTS - 1))]);
      await ide.runAsync(IDLE);
      for (let q = 0; q < QUIET_FRAMES; q++) await ide.runAsync(QUIET);
      const got = await d.executeScript(READ);
      events.push(...got.events);
      quiet.push(...got.quiet);
      moved.push(...got.moved);
    }

    const sorted = (xs) => [...xs].sort((a, b) => a - b);
    const stats = (xs) => {
      const s = sorted(xs);
      return { n: s.length, min: s[0] ?? Number.NaN, p50: quantile(s, 0.5), p95: quantile(s, 0.95), max: s[s.length - 1] ?? Number.NaN };
    };
    const fmt = (s) => `min ${s.min.toFixed(1)}, p50 ${s.p50.toFixed(1)}, p95 ${s.p95.toFixed(1)}, max ${s.max.toFixed(1)} ms (${s.n})`;
    // What the user waits for is the slower of the two frames.
    const worstFrame = (e) => Math.max(e.frame, e.next);
    const ref = stats(quiet.map(worstFrame));
    console.log(`wall frame: ${AGENTS} claude sessions in ${PROJECTS} projects, the wall shown, one agent event at a time (${loadNote()})`);
    console.log('  each figure: the slower of the event\'s frame and the next, start to the task after it');
    // An agent's event is shown where its tile is; the queue's and the cue's have no tile.
    const tiled = (e) => e.kind !== 'queue' && e.kind !== 'waiting cue beat';
    const label = (e) => (tiled(e) ? `${e.inView ? 'in view' : 'out of view'}: ${e.kind}` : e.kind);
    const groups = [...new Set(events.map(label))].sort();
    for (const g of groups) {
      const of = events.filter((e) => label(e) === g);
      console.log(`  ${g.padEnd(40)} ${fmt(stats(of.map(worstFrame)))}`);
    }
    console.log(`  no change (reference)                    ${fmt(ref)}`);
    // The goal's events: an agent's, its tile in view (the waiting switch among them); the
    // queue's and the cue's frames, which go with the switch, beside them.
    const inView = events.filter((e) => tiled(e) && e.inView);
    const mine = stats(inView.map(worstFrame));
    const withSwitch = stats(events.filter((e) => (tiled(e) && e.inView) || !tiled(e)).map(worstFrame));
    console.log(`  agent events, tile in view               ${fmt(mine)}; from the event's arrival ${fmt(stats(inView.map((e) => e.ms)))}`);
    console.log(`  frame with the tile in view: p50 ${mine.p50.toFixed(1)} ms beside ${ref.p50.toFixed(1)} ms with no change ` +
      `(goal ≤ ${MEDIAN_GOAL_MS} ms quiet: ${verdict(mine.p50 <= MEDIAN_GOAL_MS)}), ` +
      `p95 ${mine.p95.toFixed(1)} ms beside ${ref.p95.toFixed(1)} ms (goal ≤ ${P95_GOAL_MS} ms under load: ${verdict(mine.p95 <= P95_GOAL_MS)}); ` +
      `with the queue's and the cue's frames p50 ${withSwitch.p50.toFixed(1)}, p95 ${withSwitch.p95.toFixed(1)} ms`);
    const movers = events.reduce((n, e) => n + (e.moved ?? 0), 0);
    console.log(`  boxes moved elsewhere                    ${movers} over ${events.length} events, the counts crossing 1,000${moved.length ? ` (${[...new Set(moved)].join(', ')})` : ''} ` +
      `(goal 0: ${verdict(movers === 0)})`);
    const typed = fs.readdirSync(records).filter((f) => f.startsWith('keys-')).reduce((n, f) => n + fs.readFileSync(path.join(records, f)).length, 0);
    const sent = [...keys.values()].reduce((a, b) => a + 2 * b, 0);
    if (typed !== sent) console.log(`  WARNING: ${typed} bytes reached the menu agents, ${sent} were typed by the benchmark`);
  } finally {
    await stopIdeAndSessions(ide);
  }
}

runBench(main);
