// The program's own memory under agents that print much and then end, in the real program with
// the page acknowledging what its terminals parse: ten agent tabs flood numbered lines until they
// have written 1 GB in all, end, and their tabs are closed. Printed: the program's resident
// memory before, once the floods are over, and once every session has ended, beside the goal
// (within 10 % of before) and, as the same run's reference, the same round with a hundredth of
// the output before it: what ending sessions leaves whatever they printed.
import fs from 'node:fs';
import path from 'node:path';
import { rssMb } from './lib/processes.js';
import { makeUserDirs, paintsDirectly, pollUntil, startIde } from '../tests/e2e/harness.js';
import { openProjectAtBoot, pageOf, sleep } from '../tests/e2e/terminal_page.js';
import { runBench, stopIdeAndSessions } from './lib/run.js';

const TABS = 10;
const OUTPUT_MB = Number(process.env.VARNOLT_BENCH_OUTPUT_MB ?? 1024);
const REFERENCE_MB = OUTPUT_MB / 100;
const SETTLE_S = 10;
const GOAL_WITHIN = 0.1;

// An agent program of this bench: READY, then `flood BYTES` writes numbered lines until it has
// written BYTES, prints "FLOOD-END <lines>" and ends.
const AGENT = `#!/bin/bash
printf 'READY claude %s\\n' "$$"
while IFS= read -r line; do
  case "$line" in
    flood\\ *) exec perl -e '
      my ($left, $n) = ($ARGV[0], 0); $| = 1;
      while ($left > 0) {
        my $block = "";
        for (1 .. 400) { $n++; $block .= sprintf("line %9d of the build log: compiling module-%d.cpp ... ok\\n", $n, $n % 977); }
        print $block;
        $left -= length $block;
      }
      print "FLOOD-END $n\\n";' "\${line#flood }" ;;
  esac
done
`;

async function launchTabs(page, n) {
  const before = (await page.tabIds('agent')).length;
  for (let i = 0; i < n; i++) await page.launch('claude');
  await pollUntil(async () => (await page.tabIds('agent')).length === before + n, { what: `${n} agent tabs`, timeoutMs: 60000 });
  const ids = (await page.tabIds('agent')).slice(before);
  for (const id of ids) {
    await page.run(`pane.querySelector('.agent-tab[data-id="${id}"]').click();`);
    await pollUntil(async () => /READY claude \d+/.test(await page.screen('agent')), { what: `agent ${id}`, timeoutMs: 30000 });
  }
  return ids;
}

const deadTabs = (page) => page.run(`return pane.querySelectorAll('.agent-tab.dead').length;`);

// One round: TABS sessions print mb MB in all and end, then their tabs are closed. The program's
// memory once the floods are over and once everything has settled after the tabs closed.
async function round(ide, page, program, mb) {
  const ids = await launchTabs(page, TABS);
  const each = Math.ceil((mb * 1024 * 1024) / TABS);
  const began = Date.now();
  let peak = rssMb(program);
  for (const id of ids) await ide.invoke('pty_write', { id, data: `flood ${each}\n` });
  await pollUntil(
    async () => {
      peak = Math.max(peak, rssMb(program));
      return (await deadTabs(page)) === ids.length;
    },
    { what: 'the end of every flood', timeoutMs: 3600000, intervalMs: 500 },
  );
  const seconds = (Date.now() - began) / 1000;
  await sleep(SETTLE_S * 1000);
  const flooded = rssMb(program);
  for (const id of ids) await page.run(`pane.querySelector('.agent-tab-close[data-close="${id}"]').click();`);
  await pollUntil(async () => (await page.tabIds('agent')).length === 0, { what: 'every tab closed', timeoutMs: 60000 });
  await sleep(SETTLE_S * 1000);
  return { flooded, peak, ended: rssMb(program), seconds };
}

async function main() {
  const dirs = makeUserDirs('varnolt-bench-core-memory-');
  const project = path.join(dirs.home, 'builds');
  fs.mkdirSync(project, { recursive: true });
  openProjectAtBoot(dirs, project);
  const bin = path.join(dirs.root, 'bin');
  fs.mkdirSync(bin);
  fs.writeFileSync(path.join(bin, 'claude'), AGENT, { mode: 0o755 });
  const direct = paintsDirectly();
  const ide = await startIde({ dirs, path: [bin], env: { SHELL: '/bin/bash', ...(direct ? { WEBKIT_DISABLE_COMPOSITING_MODE: '1' } : {}) } });
  try {
    const page = pageOf(ide);
    await page.showIde();
    const [program] = ide.programPids;
    await sleep(SETTLE_S * 1000);
    const before = rssMb(program);
    const reference = await round(ide, page, program, REFERENCE_MB);
    const beforeFull = rssMb(program);
    const full = await round(ide, page, program, OUTPUT_MB);
    const f = (x) => `${x.toFixed(0)} MB`;
    const met = (ok) => (ok ? 'met' : 'NOT met');
    console.log(`The program's resident memory, ${TABS} agent tabs printing numbered lines, then ended and closed:`);
    console.log(`  before any session                       ${f(before)}`);
    const row = (name, r) =>
      console.log(`  ${name.padEnd(40)} peak ${f(r.peak)}, floods over ${f(r.flooded)}, every session ended ${f(r.ended)} (${r.seconds.toFixed(0)} s)`);
    row(`reference: ${REFERENCE_MB.toFixed(0)} MB of output`, reference);
    row(`${OUTPUT_MB} MB of output`, full);
    console.log(`  before the ${OUTPUT_MB} MB round (after the reference)   ${f(beforeFull)}`);
    const within = full.ended <= before * (1 + GOAL_WITHIN);
    console.log(
      `  after ${OUTPUT_MB} MB and every session ended: ${((full.ended / before - 1) * 100).toFixed(1)} % over before, ` +
        `the reference ${((reference.ended / before - 1) * 100).toFixed(1)} %, the round alone ` +
        `${((full.ended / beforeFull - 1) * 100).toFixed(1)} %; goal within ${GOAL_WITHIN * 100} % of before: ${met(within)}`,
    );
  } finally {
    await stopIdeAndSessions(ide);
  }
}

runBench(main);
