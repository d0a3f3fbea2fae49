// Screens of the Claude program for the fake agent to show: the confirmation menus come from the
// corpus of agent screens (tests/fixtures/agent_screens), by case name, with the size they were
// drawn for; the redraw that replaces a menu once answered is the tool's result and the input.
import path from 'node:path';
import { repoRoot } from './harness.js';
import { loadCases } from '../support/screen_cases.js';

const ESC = '\x1b';
const corpus = loadCases(path.join(repoRoot, 'tests', 'fixtures', 'agent_screens'));

// One case of the corpus as a step of a plan: its bytes, and its size for the session.
export function agentScreen(name) {
  const c = corpus.get(name);
  if (!c) throw new Error(`no agent screen ${name} in tests/fixtures/agent_screens`);
  return { show: c.feeds.join(''), rows: c.rows, cols: c.cols };
}

// The redraw after an answer: the menu cleared, the tool's result, the input line.
export function answered(label) {
  return { show: `${ESC}[2J${ESC}[H${ESC}[?25h${ESC}[32m⏺${ESC}[39m ${label}\r\n  ⎿  done\r\n${ESC}[2m> ${ESC}[22m` };
}
