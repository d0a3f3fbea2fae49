// The mission-control wall under a steady stream of agent states in the real program: 50 claude
// sessions at 200x50 across 5 open projects, each flipping between a confirmation menu and an
// error every 200 ms, so that every detection pass publishes a new state for each. Over 10 s the
// page's own counters give the share of its script time spent drawing, and the mean and worst
// in-place update of the wall; the reference is the 10 % budget and the number of agent events
// received. The engine's own layout of the whole wall and the frame rate while the agents keep
// changing are printed beside (goal: at least 30 frames a second).
import fs from 'node:fs';
import path from 'node:path';
import { makeUserDirs, pollUntil, repoRoot, startIde } from '../tests/e2e/harness.js';
import { PAINTING, loadNote } from './lib/mission_bench.js';
import { agentScreen } from '../tests/e2e/claude_screens.js';
import { runBench, stopIdeAndSessions } from './lib/run.js';

const PROJECTS = 5;
const AGENTS = 50;
const COLS = 200;
const ROWS = 50;
const WARMUP_MS = 3000;
const MEASURE_MS = 10000;
const FLIP_S = 0.2;
const BUDGET = 0.1;

const CLEAR = '\x1b[2J\x1b[H';
const STATS = `return document.querySelector('.mc-page').mcRenderStats()`;
// What the page's counters leave to the engine: the frames drawn in 2 s while the agents keep
// changing, then the layout of the whole wall's markup, set into a copy of the body shown in its
// place (the page's own nodes stay the wall it keeps up to date) and measured by a forced layout.
const ENGINE = `const done = arguments[0];
  let frames = 0;
  const frame = () => { frames += 1; requestAnimationFrame(frame); };
  requestAnimationFrame(frame);
  setTimeout(() => {
    const fps = frames / 2;
    const body = document.getElementById('mc-body');
    const copy = body.cloneNode(false);
    copy.removeAttribute('id');
    body.after(copy);
    body.hidden = true;
    const html = body.innerHTML;
    const layouts = [];
    for (let i = 0; i < 3; i++) { copy.innerHTML = html; const t = performance.now(); void copy.offsetHeight; layouts.push(performance.now() - t); }
    copy.remove();
    body.hidden = false;
    layouts.sort((a, b) => a - b);
    done({ layoutMs: layouts[1], fps });
  }, 2000);`;

async function main() {
  const dirs = makeUserDirs('varnolt-bench-mc-');
  const records = path.join(dirs.root, 'agents');
  fs.mkdirSync(records);
  const projects = Array.from({ length: PROJECTS }, (_, i) => path.join(dirs.home, `project-${i + 1}`));
  for (const p of projects) fs.mkdirSync(p, { recursive: true });
  const configDir = path.join(dirs.config, 'com.tavrendel.ide');
  fs.mkdirSync(configDir, { recursive: true });
  fs.writeFileSync(
    path.join(configDir, 'open_projects.json'),
    JSON.stringify({ items: projects.map((p) => ({ path: p, target: { kind: 'local' } })), active: 0 }),
  );
  // Every menu waits for the user: nothing is ever typed into the agents.
  fs.writeFileSync(path.join(configDir, 'settings.json'), JSON.stringify({ schema_version: 1, providers: {}, mc: { auto_level: 'human', notify_os: false } }));

  const menu = path.join(records, 'menu');
  const error = path.join(records, 'error');
  const output = Array.from({ length: ROWS - 8 }, (_, i) => `  building module ${i} … ok`).join('\r\n');
  // A confirmation menu of the corpus drawn below the output (its own clear dropped).
  const box = agentScreen('npm_test_in_a_box').show.replace(CLEAR, '');
  fs.writeFileSync(menu, CLEAR + output + '\r\n' + box);
  fs.writeFileSync(error, CLEAR + output + '\r\nError: the build failed (exit 1)\r\n');
  const steps = Math.ceil((WARMUP_MS + MEASURE_MS + 5000) / 1000 / (2 * FLIP_S));
  const plan = path.join(records, 'plan');
  fs.writeFileSync(plan, `${Array.from({ length: steps }, () => `show ${menu}\nsleep ${FLIP_S}\nshow ${error}\nsleep ${FLIP_S}`).join('\n')}\n`);

  const ide = await startIde({ dirs, path: [path.join(repoRoot, 'tests', 'fakes', 'terminal')], env: { FAKE_AGENT_DIR: records, ...PAINTING } });
  try {
    const d = ide.driver;
    await pollUntil(() => d.executeScript('const p = document.querySelector(".mc-page"); return !!p && !p.hidden && document.querySelectorAll(".mc-group").length === 5'),
      { what: 'the wall with its projects' });
    for (let i = 0; i < AGENTS; i++) {
      const id = `agent-${i}`;
      const cwd = projects[i % PROJECTS];
      const started = await ide.invoke('pty_start', { id, cwd, provider: 'claude', sessionUuid: null, resume: false, cols: COLS, rows: ROWS });
      if (!started.ok) throw new Error(`pty_start: ${started.error}`);
      await ide.invoke('pty_write', { id, data: `play ${plan} ${path.join(records, `keys-${i}`)}\n` });
    }
    await pollUntil(() => d.executeScript('return document.querySelectorAll(".mc-tile").length') .then((n) => n === AGENTS),
      { what: 'every tile', timeoutMs: 30000 });
    await new Promise((r) => setTimeout(r, WARMUP_MS));

    const before = await d.executeScript(STATS);
    const t0 = Date.now();
    await new Promise((r) => setTimeout(r, MEASURE_MS));
    const after = await d.executeScript(STATS);
    const elapsed = Date.now() - t0;
    const engine = await d.executeAsyncScript(ENGINE);

    const renders = after.renders - before.renders;
    const renderMs = after.renderMs - before.renderMs;
    const updates = after.updates - before.updates;
    const updateMs = after.updateMs - before.updateMs;
    const statusMs = after.statusMs - before.statusMs;
    const events = after.agentEvents - before.agentEvents;
    const share = (renderMs + updateMs + statusMs) / elapsed;
    const typed = fs.readdirSync(records).filter((f) => f.startsWith('keys-')).reduce((n, f) => n + fs.readFileSync(path.join(records, f)).length, 0);
    console.log(`mission-control wall: ${AGENTS} agents at ${COLS}x${ROWS} in ${PROJECTS} projects, ${(elapsed / 1000).toFixed(1)} s (${loadNote()})`);
    console.log(`  agent events received   ${events} (${(events / (elapsed / 1000)).toFixed(0)}/s, ${(events / (elapsed / 1000) / AGENTS).toFixed(2)} per agent per s)`);
    console.log(`  wall updates in place   ${updates} (${(updates / (elapsed / 1000)).toFixed(1)}/s), whole renders ${renders}, status bars ${after.statusBuilds - before.statusBuilds}`);
    console.log(`  mean update             ${updates ? (updateMs / updates).toFixed(2) : '-'} ms, worst ${after.worstUpdateMs.toFixed(2)} ms (whole run)`);
    console.log(`  share drawing           ${(share * 100).toFixed(2)} % of the main thread (ratio to the 10 % budget: ${(share / BUDGET).toFixed(3)})`);
    console.log(`  events per update       ${updates ? (events / updates).toFixed(1) : '-'}`);
    console.log(`  engine, not counted     layout of the whole wall ${engine.layoutMs.toFixed(0)} ms (median of 3)`);
    console.log(`  frames while changing   ${engine.fps.toFixed(1)} frames/s (goal ≥ 30: ${engine.fps >= 30 ? 'holds' : 'MISSED'}; the display's 60 as the reference: ${(engine.fps / 60).toFixed(2)})`);
    if (typed !== 0) console.log(`  WARNING: ${typed} bytes were typed into the agents`);
  } finally {
    await stopIdeAndSessions(ide);
  }
}

runBench(main);
