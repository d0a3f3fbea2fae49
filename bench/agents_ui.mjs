// What the program's UI thread (the main thread, whose id is the program's) spends on agents'
// output that no page terminal shows, as the agents grow, in the real program: 8 open projects,
// the wall shown, first no agent (the reference: the program idle), then 100 working claude
// sessions, then 1,000. Each agent draws a working screen once (its activity line says "esc to
// interrupt") and then redraws its spinner every 100 ms until the end. Over 8 s in each phase,
// nothing asked of the program meanwhile: the UI thread's processor share of a core and its
// wake-ups a second (its context switches), the program's and its web process's processor share,
// and their resident memory. Goals: the UI thread's wake-ups for that output bounded by what the
// page shows, that is at 1,000 agents at most 1.5x those at 100; and its processor share at 1,000
// agents at most 8.5 % of a core; each beside the idle figure of the same run.
import fs from 'node:fs';
import path from 'node:path';
import { descendantPids, pollUntil } from '../tests/e2e/harness.js';
import {
  loadNote, processorSeconds, startOnProjects, startSessions, typeToAll, uiThread, verdict, workingScreen,
} from './lib/mission_bench.js';
import { rssMb, webProcessPid } from './lib/processes.js';
import { runBench, stopIdeAndSessions } from './lib/run.js';

const PROJECTS = 8;
const PHASES = [0, 100, 1000]; // working agents in each phase, in order
const BLOCK = 50; // sessions started by one call into the page
const SETTLE_MS = 4000;
const MEASURE_MS = 8000;
// Spinner frames an agent prints, one each 100 ms: ten minutes, longer than any run.
const FRAMES = 6000;
// The spinner frames a second below which an agent no longer counts as printing at its pace.
const MIN_FRAME_RATE = 8;
const WAKE_GOAL = 1.5;
const CPU_GOAL = 0.085;

// The processor time (s) of the agents' own processes (the fake agents' shells): what they
// load the machine with beside the program.
function agentSeconds(programPid) {
  let seconds = 0;
  for (const pid of descendantPids(programPid)) {
    try {
      const p = processorSeconds(`/proc/${pid}`);
      if (!p.name.startsWith('WebKit')) seconds += p.seconds;
    } catch {
      // gone meanwhile
    }
  }
  return seconds;
}

// The figures of the program and of its web process so far.
function sample(programPid, webPid) {
  return {
    at: process.hrtime.bigint(),
    ui: uiThread(programPid),
    program: processorSeconds(`/proc/${programPid}`).seconds,
    web: processorSeconds(`/proc/${webPid}`).seconds,
    agents: agentSeconds(programPid),
  };
}

// The spinner frame that each agent's screen shows, by id, as the program's detection last read
// it (the count of its "Thinking… <n>").
async function framesShown(ide) {
  const r = await ide.invoke('mc_list_agents');
  if (!r.ok) throw new Error(`mc_list_agents: ${r.error}`);
  return new Map(r.value.map((a) => [a.id, Number((a.tail ?? []).join('\n').match(/Thinking… (\d+)/)?.[1] ?? Number.NaN)]));
}

// One phase's figures over MEASURE_MS, the program left alone meanwhile; and the spinner frames
// a second of its slowest agent over the same time, read before and after: all of them printed
// at their pace all along.
async function measure(ide, programPid, webPid, agents) {
  const f0 = await framesShown(ide);
  const t0 = Date.now();
  const s0 = sample(programPid, webPid);
  await new Promise((r) => setTimeout(r, MEASURE_MS));
  const s1 = sample(programPid, webPid);
  const f1 = await framesShown(ide);
  const frameSeconds = (Date.now() - t0) / 1000;
  const rates = [...f1].map(([id, n]) => (n - (f0.get(id) ?? Number.NaN)) / frameSeconds);
  const seconds = Number(s1.at - s0.at) / 1e9;
  return {
    slowest: rates.reduce((a, b) => (Number.isNaN(b) ? Number.NaN : Math.min(a, b)), Infinity),
    reporting: rates.length,
    agents,
    ui: (s1.ui.cpu - s0.ui.cpu) / seconds,
    wakeups: (s1.ui.switches - s0.ui.switches) / seconds,
    program: (s1.program - s0.program) / seconds,
    web: (s1.web - s0.web) / seconds,
    agentsCpu: (s1.agents - s0.agents) / seconds,
    programRss: rssMb(programPid),
    webRss: rssMb(webPid),
    files: fs.readdirSync(`/proc/${programPid}/fd`).length,
  };
}

async function main() {
  const { ide, records, folders } = await startOnProjects('varnolt-bench-agents-ui-', PROJECTS);
  try {
    const d = ide.driver;
    // The program is the driver's child, whatever its name; its web process is below it.
    const [programPid] = ide.programPids;
    const webPid = webProcessPid(ide.driverPid);
    if (ide.programPids.length !== 1 || !webPid) throw new Error(`the program's processes: ${ide.programPids.join(', ')}, web ${webPid}`);
    const screen = path.join(records, 'working');
    fs.writeFileSync(screen, workingScreen());
    // The screen once, then the spinner: bash builtins only, no process started per frame.
    const plan = path.join(records, 'plan');
    fs.writeFileSync(plan, `show ${screen}\nbusy ${FRAMES}\n`);
    const play = `play ${plan} ${path.join(records, 'typed')}\n`;

    const rows = [];
    let started = 0;
    for (const agents of PHASES) {
      const t0 = Date.now();
      for (; started < agents; started += BLOCK) {
        const block = Array.from({ length: Math.min(BLOCK, agents - started) }, (_, k) => ({
          id: `agent-${started + k}`,
          cwd: folders[(started + k) % PROJECTS],
        }));
        await startSessions(ide, block);
        await typeToAll(ide, block.map((s) => s.id), play);
      }
      started = agents;
      await pollUntil(
        () => d.executeScript(
          'return document.querySelectorAll(".mc-tile").length === arguments[0] && document.querySelectorAll(".mc-tile.state-working").length === arguments[0]',
          agents,
        ),
        { what: `${agents} working tiles`, timeoutMs: 60000, intervalMs: 250 },
      );
      const startMs = Date.now() - t0;
      await new Promise((r) => setTimeout(r, SETTLE_MS));
      rows.push({ ...(await measure(ide, programPid, webPid, agents)), startMs });
    }

    const pct = (x) => `${(x * 100).toFixed(1)} %`;
    const [idle, small, large] = rows;
    console.log(`agents' output on the UI thread: ${PHASES.join(', ')} working claude sessions in ${PROJECTS} projects, ` +
      `a spinner frame every 100 ms each, the wall shown, ${MEASURE_MS / 1000} s a phase (${loadNote()})`);
    console.log('  agents | UI thread, of a core | UI wake-ups/s | program | web process | RSS program / web | agents\' own processes');
    for (const r of rows) {
      console.log(`  ${String(r.agents).padStart(6)} | ${pct(r.ui).padStart(20)} | ${r.wakeups.toFixed(0).padStart(13)} | ` +
        `${pct(r.program).padStart(7)} | ${pct(r.web).padStart(11)} | ${`${r.programRss.toFixed(0)} / ${r.webRss.toFixed(0)} MB`.padStart(17)} | ${pct(r.agentsCpu)}`);
    }
    const limit = fs.readFileSync(`/proc/${programPid}/limits`, 'utf8').match(/^Max open files\s+(\d+)/m)?.[1];
    console.log(`  the program's open files ${rows.map((r) => `${r.files} at ${r.agents} agents`).join(', ')} (limit ${limit}); ` +
      `the starts until every tile is working ${rows.slice(1).map((r) => `${(r.startMs / 1000).toFixed(1)} s to ${r.agents}`).join(', ')}; ` +
      `the slowest agent's frames ${rows.slice(1).map((r) => `${r.slowest.toFixed(1)}/s at ${r.agents}`).join(', ')}`);
    for (const r of rows.slice(1)) {
      if (r.reporting !== r.agents || !(r.slowest >= MIN_FRAME_RATE))
        console.log(`  WARNING: at ${r.agents} agents, ${r.reporting} showed their screen, the slowest ${r.slowest.toFixed(1)} frames/s ` +
          `(each prints 10): the load measured is not the one asked for`);
    }
    const ratio = large.wakeups / small.wakeups;
    console.log(`  UI thread wake-ups for output bounded by what the page shows: ${large.wakeups.toFixed(0)}/s at ${large.agents} agents, ` +
      `${small.wakeups.toFixed(0)}/s at ${small.agents}, ${ratio.toFixed(2)}x (goal ≤ ${WAKE_GOAL}x: ${verdict(ratio <= WAKE_GOAL)}); ` +
      `${idle.wakeups.toFixed(0)}/s idle`);
    console.log(`  UI thread CPU at ${large.agents} agents: ${pct(large.ui)} of a core (goal ≤ ${pct(CPU_GOAL)}: ${verdict(large.ui <= CPU_GOAL)}); ` +
      `${pct(idle.ui)} idle, ${pct(small.ui)} at ${small.agents} agents`);
  } finally {
    await stopIdeAndSessions(ide);
  }
}

runBench(main);
