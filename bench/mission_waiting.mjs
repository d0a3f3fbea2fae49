// What waiting agents cost in the real program: 25 claude sessions across 5 open projects, the
// wall shown, first all at a plain prompt (nobody waits), then all at a confirmation menu that
// waits for the user (25 waiting tiles, 25 queued items). Over 8 s in each phase: the processor
// share of the program and its web processes together, and a bridge round trip every 50 ms.
// The goal: 25 waiting agents cost at most 3 % of a core more than none, and a round trip p99
// stays within 20 ms, beside the same figures of the phase where nobody waits.
import fs from 'node:fs';
import path from 'node:path';
import { pollUntil } from '../tests/e2e/harness.js';
import { loadNote, measureLoad, startOnProjects, startSession, verdict, writeMenuScreens } from './lib/mission_bench.js';
import { runBench, stopIdeAndSessions } from './lib/run.js';

const PROJECTS = 5;
const AGENTS = 25;
const SETTLE_MS = 3000;
const MEASURE_MS = 8000;

async function main() {
  const { ide, records, folders } = await startOnProjects('varnolt-bench-wait-', PROJECTS);
  try {
    const { prompt, shown, ...menu } = writeMenuScreens(records);
    // The prompt until a "1" is typed, then the menu until the end.
    const plan = path.join(records, 'plan');
    fs.writeFileSync(plan, `show ${prompt}\nkey\nshow ${shown}\nsleep 600\n`);
    for (let i = 0; i < AGENTS; i++) {
      const id = `agent-${i}`;
      await startSession(ide, id, folders[i % PROJECTS], { cols: menu.cols, rows: menu.rows });
      const r = await ide.invoke('pty_write', { id, data: `play ${plan} ${path.join(records, `keys-${i}`)}\n` });
      if (!r.ok) throw new Error(`pty_write: ${r.error}`);
    }
    const d = ide.driver;
    await pollUntil(() => d.executeScript('return document.querySelectorAll(".mc-tile.state-idle").length === arguments[0]', AGENTS),
      { what: 'every agent idle', timeoutMs: 30000 });
    await new Promise((r) => setTimeout(r, SETTLE_MS));
    const none = await measureLoad(ide, MEASURE_MS);

    for (let i = 0; i < AGENTS; i++) await ide.invoke('pty_write', { id: `agent-${i}`, data: '1' });
    await pollUntil(
      () => d.executeScript('return document.querySelectorAll(".mc-tile.state-waiting-confirmation").length === arguments[0] && document.getElementById("mc-qbadge").textContent === String(arguments[0])', AGENTS),
      { what: 'every agent waiting', timeoutMs: 30000 },
    );
    await new Promise((r) => setTimeout(r, SETTLE_MS));
    const waiting = await measureLoad(ide, MEASURE_MS);

    const cost = waiting.share - none.share;
    const pct = (x) => `${(x * 100).toFixed(1)} %`;
    console.log(`waiting agents: ${AGENTS} claude sessions in ${PROJECTS} projects, the wall shown, ${MEASURE_MS / 1000} s a phase (${loadNote()})`);
    console.log(`  program + web processes   none waiting ${pct(none.share)} of a core, ${AGENTS} waiting ${pct(waiting.share)}`);
    console.log(`    by process              none waiting: ${none.split}; waiting: ${waiting.split}`);
    console.log(`  cost of ${AGENTS} waiting         ${pct(cost)} of a core (goal ≤ 3 %: ${verdict(cost <= 0.03)})`);
    console.log(`  bridge round trip p99     ${waiting.p99.toFixed(1)} ms with ${AGENTS} waiting (goal ≤ 20 ms: ${verdict(waiting.p99 <= 20)}), ` +
      `${none.p99.toFixed(1)} ms with none; p50 ${waiting.p50.toFixed(1)} / ${none.p50.toFixed(1)} ms; ${waiting.samples} + ${none.samples} samples`);
    const typed = fs.readdirSync(records).filter((f) => f.startsWith('keys-')).reduce((n, f) => n + fs.readFileSync(path.join(records, f)).length, 0);
    if (typed !== AGENTS) console.log(`  WARNING: ${typed} bytes reached the agents, ${AGENTS} were typed by the benchmark`);
  } finally {
    await stopIdeAndSessions(ide);
  }
}

runBench(main);
