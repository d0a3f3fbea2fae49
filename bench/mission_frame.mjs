// What the user waits for after one agent event on a wall of 400 tiles, in the real program: the
// frame that shows the event, from its start (the time its animation callbacks are given, before
// the page's update of the wall) to the first task after it, that is the page's update and the
// engine's style, layout and paint, all on the web process's main thread; and beside it the time
// from the event's arrival in the page to that same end, which adds the wait for the frame.
// 400 claude sessions across 8 open projects, the wall shown; one event at a time: a tile's text
// and state (an agent prints), a menu shown (its tile moved to the front of its group, the queue
// badge shown, the counts) and gone again. The reference is the same measure over a frame in
// which nothing changed, taken in the same run between the events. Goal: the events' frames at
// most 16 ms at the p95. Beside it, the boxes outside the event's own group (tabs, badge, counts,
// group heads, the body, the footer) that an event moved or resized, other than those whose own
// text it changed: none is the goal.
import fs from 'node:fs';
import path from 'node:path';
import { pollUntil } from '../tests/e2e/harness.js';
import { loadNote, quantile, startOnProjects, startSessions, verdict, writeMenuScreens } from './lib/mission_bench.js';
import { runBench, stopIdeAndSessions } from './lib/run.js';

const PROJECTS = 8;
const AGENTS = 400;
const ROUNDS = 14;
const QUIET_FRAMES = 6; // no-change frames taken after each round
const BLOCK = 20;
const GOAL_MS = 16;

// Installed once in the page: a listener of the page's own agent events, registered after the
// page's, that times each event from its arrival to the first task after the next frame, and a
// no-change frame timed the same way from a plain task. The boxes outside the event's group are
// read before the event (at the end of the previous measure) and after its frame.
const INSTALL = `
  if (window.__frames) { done(true); return; }
  const f = window.__frames = { events: [], quiet: [], busy: false, moved: [] };
  const SELECTOR = '.mc-tab, .mc-badge, .mc-stat, .mc-stat b, #mc-body, .mc-group-head, .mc-group-count, .mc-proj-close, .mc-foot';
  const boxes = () => [...document.querySelectorAll(SELECTOR)]
    .map((el) => { const r = el.getBoundingClientRect(); return [el, r.x, r.y, r.width, r.height, el.textContent]; });
  f.before = boxes();
  const channel = new MessageChannel();
  let pending = null;
  channel.port1.onmessage = () => {
    const t2 = performance.now();
    const m = pending; pending = null;
    if (m.kind === 'quiet') f.quiet.push({ ms: t2 - m.t0, render: t2 - m.t1 });
    else {
      const after = new Map(boxes().map((b) => [b[0], b]));
      let moved = 0;
      for (const b of f.before) {
        const a = after.get(b[0]);
        if (!a) continue;
        if (m.project !== null && b[0].closest('.mc-group')?.dataset.project === m.project && !b[0].classList.contains('mc-group-head')) continue;
        // What shows the change in its text (a count) may change its box; what is around it may not.
        if (a[5] !== b[5]) continue;
        if (Math.abs(a[1] - b[1]) > 0.5 || Math.abs(a[2] - b[2]) > 0.5 || Math.abs(a[3] - b[3]) > 0.5 || Math.abs(a[4] - b[4]) > 0.5) {
          moved += 1;
          if (f.moved.length < 8) f.moved.push(b[0].className || b[0].id || b[0].tagName);
        }
      }
      f.events.push({ ms: t2 - m.t0, render: t2 - m.t1, kind: m.kind, moved });
      f.before = [...after.values()];
    }
    f.busy = false;
  };
  const measure = (kind, t0, project) => {
    f.busy = true;
    pending = { kind, t0, t1: 0, project };
    requestAnimationFrame((frameStart) => { pending.t1 = frameStart; channel.port2.postMessage(0); });
  };
  f.quietFrame = () => new Promise((resolve) => {
    const go = () => {
      if (f.busy) { setTimeout(go, 5); return; }
      measure('quiet', performance.now(), null);
      const wait = () => (f.busy ? setTimeout(wait, 5) : resolve());
      wait();
    };
    go();
  });
  const tiles = () => document.querySelectorAll('.mc-tile');
  const handler = window.__host.transformCallback((e) => {
    const t0 = performance.now();
    if (f.busy) return; // the frame under way shows this one too
    const payload = e && e.payload !== undefined ? e.payload : e;
    const kind = e.event === 'mc:queue' ? 'queue' : String(payload?.state ?? 'agent');
    measure(kind, t0, e.event === 'mc:queue' ? null : String(payload?.project ?? ''));
  });
  Promise.all(['agent:state', 'mc:queue'].map((event) =>
    window.__host.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler })))
    .then(() => done(true), (error) => done(String(error)));`;

const QUIET = 'window.__frames.quietFrame().then(() => done(true));';
const READ = 'const f = window.__frames; const r = { events: f.events, quiet: f.quiet, moved: f.moved }; f.events = []; f.quiet = []; f.moved = []; return r;';

const stateOf = (ide, id) => ide.driver.executeScript(
  'const t = document.querySelector(`.mc-tile[data-id="${arguments[0]}"]`); return t ? t.className : "";', id);

async function waitState(ide, id, cls, what) {
  await pollUntil(async () => (await stateOf(ide, id)).includes(cls), { what, timeoutMs: 30000 });
}

async function main() {
  const { ide, records, folders } = await startOnProjects('varnolt-bench-frame-', PROJECTS);
  try {
    const d = ide.driver;
    const { prompt, shown, ...menu } = writeMenuScreens(records);
    // The menu agents: the prompt, then at each typed key the menu and the prompt in turn.
    const plan = path.join(records, 'plan');
    const steps = [`show ${prompt}`];
    for (let r = 0; r < ROUNDS + 1; r++) steps.push('key', `show ${shown}`, 'key', `show ${prompt}`);
    fs.writeFileSync(plan, `${steps.join('\n')}\nsleep 600\n`);

    const ids = Array.from({ length: AGENTS }, (_, i) => `agent-${i}`);
    for (let i = 0; i < AGENTS; i += BLOCK)
      await startSessions(ide, ids.slice(i, i + BLOCK).map((id, k) => ({ id, cwd: folders[(i + k) % PROJECTS] })),
        { cols: menu.cols, rows: menu.rows });
    // One menu agent per project (the first of each); the others stay at their prompt.
    const menuAgents = ids.slice(0, PROJECTS);
    for (const [i, id] of menuAgents.entries()) {
      const r = await ide.invoke('pty_write', { id, data: `play ${plan} ${path.join(records, `keys-${i}`)}\n` });
      if (!r.ok) throw new Error(`pty_write: ${r.error}`);
    }
    await pollUntil(() => d.executeScript('return document.querySelectorAll(".mc-tile.state-idle").length').then((n) => n === AGENTS),
      { what: 'every agent idle', timeoutMs: 120000 });
    await new Promise((r) => setTimeout(r, 1500));
    const installed = await ide.runAsync(INSTALL);
    if (installed !== true) throw new Error(`frame probe: ${installed}`);
    for (let i = 0; i < 2 * QUIET_FRAMES; i++) await ide.runAsync(QUIET);
    await d.executeScript(READ); // the first frames warm the probe up

    const events = [];
    const quiet = [];
    const moved = [];
    const keys = new Map(menuAgents.map((id) => [id, 0]));
    for (let r = 0; r < ROUNDS; r++) {
      // A plain agent prints: its tile turns to working with its new text, then back to idle.
      const plain = ids[PROJECTS + ((r * 37) % (AGENTS - PROJECTS))];
      await ide.invoke('pty_write', { id: plain, data: `print building step ${r}\\r\\n\n` });
      await waitState(ide, plain, 'state-working', `${plain} working`);
      await waitState(ide, plain, 'state-idle', `${plain} idle`);
      // A menu agent shows its menu (the tile to the front, the badge shown), then leaves it.
      const agent = menuAgents[r % PROJECTS];
      keys.set(agent, keys.get(agent) + 1);
      await ide.invoke('pty_write', { id: agent, data: '1' });
      await waitState(ide, agent, 'state-waiting-confirmation', `${agent} waiting`);
      await new Promise((res) => setTimeout(res, 400));
      await ide.invoke('pty_write', { id: agent, data: '1' });
      await waitState(ide, agent, 'state-idle', `${agent} idle again`);
      await pollUntil(() => d.executeScript('return document.getElementById("mc-qbadge").hidden'), { what: 'the badge hidden', timeoutMs: 30000 });
      await new Promise((res) => setTimeout(res, 300));
      for (let q = 0; q < QUIET_FRAMES; q++) await ide.runAsync(QUIET);
      const got = await d.executeScript(READ);
      events.push(...got.events);
      quiet.push(...got.quiet);
      moved.push(...got.moved);
    }

    const sorted = (xs) => [...xs].sort((a, b) => a - b);
    const stats = (xs) => {
      const s = sorted(xs);
      return { n: s.length, p50: quantile(s, 0.5), p95: quantile(s, 0.95), max: s[s.length - 1] ?? Number.NaN };
    };
    const fmt = (s) => `p50 ${s.p50.toFixed(1)}, p95 ${s.p95.toFixed(1)}, max ${s.max.toFixed(1)} ms (${s.n})`;
    const frame = stats(events.map((e) => e.render));
    const ref = stats(quiet.map((q) => q.render));
    console.log(`wall frame: ${AGENTS} claude sessions in ${PROJECTS} projects, the wall shown, one agent event at a time (${loadNote()})`);
    for (const kind of [...new Set(events.map((e) => e.kind))].sort())
      console.log(`  ${kind.padEnd(22)} frame ${fmt(stats(events.filter((e) => e.kind === kind).map((e) => e.render)))}`);
    console.log(`  every event            frame ${fmt(frame)}; from the event's arrival ${fmt(stats(events.map((e) => e.ms)))}`);
    console.log(`  no change (reference)  frame ${fmt(ref)}; from a plain task ${fmt(stats(quiet.map((q) => q.ms)))}`);
    console.log(`  frame p95 at ${AGENTS} tiles   ${frame.p95.toFixed(1)} ms beside ${ref.p95.toFixed(1)} ms with no change ` +
      `(goal ≤ ${GOAL_MS} ms: ${verdict(frame.p95 <= GOAL_MS)})`);
    const movers = events.reduce((n, e) => n + e.moved, 0);
    console.log(`  boxes moved elsewhere  ${movers} over ${events.length} events${moved.length ? ` (${[...new Set(moved)].join(', ')})` : ''} ` +
      `(goal 0: ${verdict(movers === 0)})`);
    const typed = fs.readdirSync(records).filter((f) => f.startsWith('keys-')).reduce((n, f) => n + fs.readFileSync(path.join(records, f)).length, 0);
    const sent = [...keys.values()].reduce((a, b) => a + 2 * b, 0);
    if (typed !== sent) console.log(`  WARNING: ${typed} bytes reached the menu agents, ${sent} were typed by the benchmark`);
  } finally {
    await stopIdeAndSessions(ide);
  }
}

runBench(main);
