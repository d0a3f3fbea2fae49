// Records how a release of the real program takes a first prompt, as raw bytes for the detection
// pass's unit tests (tests/fixtures/claude_first_prompt/<release>/<name>.30x100.bin, every byte the
// program wrote from its start): `input`, its input once it stood quiet; `input_typed`, the text
// typed there; `enter_taken`, the text and then its Enter, once the program sent the prompt;
// `enter_let_go`, the text typed as soon as the input shows and its Enter 200 ms later, while the
// program still starts (tried a few times, kept only when the prompt was not sent), and
// `enter_again`, the same run after one more Enter on its own. Each line printed says what the
// program then did.
// Usage: node tests/support/record_first_prompt_screens.js <path to claude> <release folder>
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startFakeMessagesApi } from './fake_messages_api.js';
import { makeClaudeHome, startClaude } from './claude_pty.js';

const [binary, outDir] = process.argv.slice(2);
const TEXT = 'fix the build';
const sleep = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

async function session(run) {
  const api = await startFakeMessagesApi({});
  const cwd = fs.mkdtempSync(path.join(os.tmpdir(), 'claude-project-'));
  fs.writeFileSync(path.join(cwd, 'package.json'), '{}');
  const s = startClaude({ rows: 30, cols: 100, cwd, home: makeClaudeHome([cwd]), baseUrl: api.baseUrl, binary });
  try {
    await s.waitFor((screen) => /[❯>]/.test(screen), 30000, 'its input');
    return await run(s, api);
  } finally {
    await s.close();
    await api.close();
  }
}

function save(name, bytes, note) {
  fs.mkdirSync(outDir, { recursive: true });
  const file = path.join(outDir, `${name}.30x100.bin`);
  if (fs.existsSync(file)) throw new Error(`${file} exists: recordings are never written again`);
  fs.writeFileSync(file, bytes);
  console.log(`${name}: ${note}`);
}

await session(async (s) => {
  await sleep(3000);
  save('input', s.bytes(), 'the input, quiet');
  s.type(TEXT);
  await sleep(1500);
  save('input_typed', s.bytes(), `"${TEXT}" typed`);
});
await session(async (s, api) => {
  await sleep(3000);
  s.type(TEXT);
  await sleep(300);
  s.type('\r');
  await api.waitForMainRequest(1);
  await sleep(1500);
  save('enter_taken', s.bytes(), 'the prompt sent at its Enter');
});
for (let attempt = 1; attempt <= 8; attempt += 1) {
  const kept = await session(async (s, api) => {
    s.type(TEXT);
    await sleep(200);
    s.type('\r');
    await sleep(3000);
    if (api.mainRequests.length > 0) return false;
    save('enter_let_go', s.bytes(), `attempt ${attempt}: the Enter let go, the prompt not sent`);
    s.type('\r');
    await api.waitForMainRequest(1, 10000);
    await sleep(1500);
    save('enter_again', s.bytes(), 'the prompt sent at the Enter typed again on its own');
    return true;
  });
  if (kept) break;
}
process.exit(0);
