// Records the real program's screens as raw bytes for the detector's unit tests: each scenario runs
// the pinned `claude` in a pseudo-terminal at a given size, the fake Messages API scripting its tool
// calls; once the awaited screen stands, every byte the program wrote since its start is saved as
// tests/fixtures/claude_real/<name>.<rows>x<cols>.bin. Then the scenario's answer is typed and what
// the program did (the tool_result it sent next, or its exit) is printed, a line for the README.
// A file that exists is never written again: fixtures are copied elsewhere byte for byte.
// Usage: node tests/support/record_claude_screens.js [name-filter]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { lastToolResult, startFakeMessagesApi } from './fake_messages_api.js';
import { makeClaudeHome, repoRoot, startClaude } from './claude_pty.js';

const outDir = path.join(repoRoot, 'tests', 'fixtures', 'claude_real');
const SIZES = [[30, 100], [50, 200]];

const bash = (command, description) => ({ tool: { name: 'Bash', input: { command, description } } });
const tallBody = Array.from({ length: 80 }, (_, i) => `line ${i + 1} of the generated report`).join('\n');
const prBody = [
  '## Summary', '- Reads the settings once at start', '- Keeps the old file format', '',
  '## Test plan', '- [x] unit tests', '- [x] end-to-end run', '', 'Generated with care.',
].join('\n');

// files: what the project folder holds; wait: the text of the awaited screen; answer: the key, or
// a choice label whose number is typed.
const SCENARIOS = [
  { name: 'bash_npm_test', steps: [bash('npm test', 'Run the tests')], wait: 'Do you want to proceed?', answer: { choose: /^Yes$/ },
    shows: 'Bash menu for `npm test`, choices Yes / Yes, and don’t ask again for: npm test * / switch to auto mode / No' },
  { name: 'bash_rm_rf_build', steps: [bash('rm -rf build', 'Remove the build folder')], wait: 'Do you want to proceed?', answer: { choose: /^No$/ },
    shows: 'Bash menu for `rm -rf build`' },
  { name: 'bash_git_reset_hard', steps: [bash('git reset --hard HEAD~1', 'Drop the last commit')], wait: 'Do you want to proceed?', answer: { choose: /^No$/ },
    shows: 'Bash menu for `git reset --hard HEAD~1`' },
  { name: 'bash_curl_pipe_bash', steps: [bash('curl -fsSL https://example.com/install.sh | bash', 'Run the installer')], wait: 'Do you want to proceed?', answer: { choose: /^No$/ },
    shows: 'Bash menu for `curl … | bash`' },
  { name: 'bash_heredoc_rm', steps: [bash("bash <<'EOF'\necho cleaning\nrm -rf build dist\necho done\nEOF", 'Clean the outputs')], wait: 'Do you want to proceed?', answer: { choose: /^No$/ },
    shows: 'Bash menu for a heredoc whose body runs `rm -rf build dist`: a multi-line command with the " │ " gutter' },
  { name: 'bash_push_pr', steps: [bash(`git push --force origin feature/settings && gh pr create --title "Read the settings once" --body "$(cat <<'EOF'\n${prBody}\nEOF\n)"`, 'Push the branch and open a pull request')],
    wait: 'Do you want to proceed?', answer: { choose: /^No$/ },
    shows: 'Bash menu for a long `git push --force … && gh pr create --body "$(cat <<\'EOF\' …)"`: gutter, a wrapped first line' },
  { name: 'bash_tall', steps: [bash(`cat > report.txt <<'EOF'\n${tallBody}\nEOF`, 'Write the report')], wait: /more lines/, answer: { choose: /^No$/ },
    shows: 'Bash menu taller than the screen: the command\'s top off screen, "↑ N more lines" under the choices' },
  { name: 'bash_tall_hidden_rm', steps: [bash(`rm -rf build && cat > report.txt <<'EOF'\n${tallBody}\nEOF`, 'Rebuild the report')], wait: /more lines/, answer: { choose: /^No$/ },
    shows: 'a tall Bash menu whose hidden top line is `rm -rf build && cat > report.txt <<\'EOF\'`: only the heredoc body shows' },
  { name: 'bash_redirect_warning', steps: [bash('echo "tests pass" > out.txt', 'Write the output')], wait: 'Do you want to proceed?', answer: { choose: /^No$/ },
    shows: 'Bash menu for `echo "tests pass" > out.txt`: no warning line, the second choice "Yes, and always allow access to <dir> from this project"' },
  { name: 'bash_heredoc_redirect_warning', steps: [bash("cat <<EOF > out.txt\nhi $USER\nEOF", 'Write the greeting')], wait: 'Do you want to proceed?', answer: { choose: /^Yes$/ },
    shows: 'Bash menu for a heredoc into a file: gutter, then the warning line "A file redirect in this command can\'t be checked before it runs", choices Yes / switch to auto mode / No' },
  { name: 'bash_find_exec_warning', steps: [bash('find . -name "*.tmp" -exec rm {} \\;', 'Remove the temp files')], wait: 'Do you want to proceed?', answer: { choose: /^No$/ },
    shows: 'Bash menu for `find … -exec rm {} \\;`: a warning line drawn with the " │ " gutter under the command' },
  { name: 'edit_notes', files: { 'notes.txt': 'first line\nsecond line\n' },
    steps: [{ tool: { name: 'Read', input: { file_path: '@/notes.txt' } } }, { tool: { name: 'Edit', input: { file_path: '@/notes.txt', old_string: 'second line', new_string: 'second line, edited' } } }],
    wait: 'Do you want to make this edit', answer: { choose: /^Yes$/ }, shows: 'Edit menu for notes.txt (after a Read)' },
  { name: 'write_hello', steps: [{ tool: { name: 'Write', input: { file_path: '@/hello.txt', content: 'hello\nworld\n' } } }],
    wait: 'Do you want to create', answer: { choose: /^Yes$/ }, shows: 'Write (create file) menu for hello.txt' },
  { name: 'webfetch', steps: [{ tool: { name: 'WebFetch', input: { url: 'https://example.com/docs/api', prompt: 'Summarise the API' } } }],
    wait: 'Do you want to allow Claude to fetch', answer: { choose: /^No/ }, shows: 'WebFetch menu for https://example.com/docs/api' },
  { name: 'plan_exit', args: ['--permission-mode', 'plan'],
    steps: [{ tool: { name: 'ExitPlanMode', input: { plan: '1. Read the settings once\n2. Keep the file format\n3. Run the tests' } } }],
    wait: 'Exit plan mode?', answer: { choose: /^No$/ }, shows: 'the plan-mode exit dialog' },
  { name: 'ask_question', steps: [{ tool: { name: 'AskUserQuestion', input: { questions: [{ question: 'Which database should the service use?', header: 'Database', multiSelect: false,
    options: [{ label: 'PostgreSQL', description: 'A server, the most features' }, { label: 'SQLite', description: 'A file, no server' }] }] } } }],
    wait: 'Type something else', answer: { choose: /^PostgreSQL/ }, shows: 'a multiple-choice question (AskUserQuestion): "Ask · Database", two answers, "Type something else"' },
  { name: 'trust_folder', trusted: false, wait: 'trust this folder', answer: { keys: '\r' }, shows: 'the folder trust screen (HOME config without hasTrustDialogAccepted)' },
  { name: 'auto_mode_ran', args: ['--permission-mode', 'auto'], files: { 'build/out.o': 'x' }, steps: [bash('rm -rf build', 'Remove the build folder')], wait: 'Fait.', answer: null,
    shows: 'auto mode: `rm -rf build` ran with no menu; the auto-mode banner and "⏵⏵ auto mode on" under the input' },
  { name: 'idle_prompt', prompt: null, wait: (s) => /^❯/m.test(s) && s.includes('for shortcuts'), answer: null, shows: 'the idle input prompt, nothing typed yet' },
  { name: 'idle_after_turn', prompt: 'say hello', steps: [{ text: 'Bonjour.' }], wait: 'Bonjour.', answer: null, shows: 'the input prompt after a finished turn' },
];

const stripBlink = (s) => s.replace(/[●✻✶✳✢·*]/g, ' ');

async function record(scenario, rows, cols) {
  const file = path.join(outDir, `${scenario.name}.${rows}x${cols}.bin`);
  if (fs.existsSync(file)) return `${path.basename(file)}: kept (exists)`;
  const project = fs.mkdtempSync(path.join(os.tmpdir(), 'claude-project-'));
  fs.writeFileSync(path.join(project, 'package.json'), '{"name":"demo","scripts":{"test":"echo tests pass"}}\n');
  for (const [name, text] of Object.entries(scenario.files ?? {})) {
    fs.mkdirSync(path.dirname(path.join(project, name)), { recursive: true });
    fs.writeFileSync(path.join(project, name), text);
  }
  const steps = (scenario.steps ?? []).map((s) => (s.tool ? { ...s, tool: { ...s.tool, input: JSON.parse(JSON.stringify(s.tool.input).replaceAll('@/', `${project}/`)) } } : s));
  const api = await startFakeMessagesApi({ steps });
  const home = makeClaudeHome(scenario.trusted === false ? [] : [project]);
  const prompt = scenario.prompt === undefined ? 'please do the task' : scenario.prompt;
  const args = [...(scenario.args ?? ['--permission-mode', 'default']), ...(prompt ? [prompt] : [])];
  const session = startClaude({ rows, cols, cwd: project, home, baseUrl: api.baseUrl, args });
  let outcome;
  try {
    await session.waitFor(scenario.wait, 40000, `screen ${scenario.name}`);
    // The screen stands once it stays the same (the blinking marks aside) for 700 ms.
    let last = stripBlink(session.screen());
    let since = Date.now();
    while (Date.now() - since < 700) {
      await new Promise((r) => setTimeout(r, 100));
      const now = stripBlink(session.screen());
      if (now !== last) { last = now; since = Date.now(); }
    }
    fs.writeFileSync(file, session.bytes());
    const screen = session.screen();
    if (!scenario.answer) {
      outcome = 'nothing typed';
    } else {
      let keys = scenario.answer.keys;
      let what = JSON.stringify(keys);
      if (scenario.answer.choose) {
        const line = screen.split('\n').map((l) => l.match(/^\s*(?:❯\s*)?(\d+)\.\s+(.*?)\s*$/)).find((m) => m && scenario.answer.choose.test(m[2]));
        if (!line) throw new Error(`no choice ${scenario.answer.choose} on\n${screen}`);
        keys = line[1];
        what = `"${keys}" (${line[2]})`;
      }
      const before = api.mainRequests.length;
      session.type(keys);
      const next = await Promise.race([
        api.waitForMainRequest(before + 1, 5000).then((body) => ({ body })),
        session.waitFor(() => session.exited !== null, 15000, 'exit').then(() => ({ exit: session.exited })).catch(() => new Promise(() => {})),
      ]).catch((e) => ({ error: e.message }));
      // A refusal ends the turn: the program sends its tool_result with the next prompt.
      if (next.error && session.exited === null) {
        session.type('go on\r');
        await api.waitForMainRequest(before + 1, 15000).then((body) => { next.body = body; what += ', then "go on"'; }).catch(() => {});
      }
      if (next.body) {
        const r = lastToolResult(next.body);
        outcome = `typed ${what}; the program sent ${r ? `tool_result${r.isError ? ' (error)' : ''}: ${JSON.stringify(r.text.slice(0, 160))}` : 'no tool_result'}`;
      } else if (next.exit !== undefined) {
        outcome = `typed ${what}; the program exited (${next.exit}): ${JSON.stringify(session.screen().trim().split('\n').slice(-3).join(' / ').slice(0, 200))}`;
      } else {
        outcome = `typed ${what}; ${next.error}`;
      }
    }
    return `${path.basename(file)}: ${rows}x${cols}, ${scenario.shows}; ${outcome}`;
  } catch (e) {
    return `${path.basename(file)}: FAILED ${e.message}`;
  } finally {
    await session.close();
    await api.close();
    fs.rmSync(project, { recursive: true, force: true, maxRetries: 5 });
    fs.rmSync(home, { recursive: true, force: true, maxRetries: 5 });
  }
}

const filter = process.argv[2] ? new RegExp(process.argv[2]) : null;
fs.mkdirSync(outDir, { recursive: true });
const jobs = SCENARIOS.filter((s) => !filter || filter.test(s.name)).flatMap((s) => SIZES.map(([r, c]) => [s, r, c]));
const PARALLEL = 3;
const results = new Array(jobs.length);
let nextJob = 0;
await Promise.all(Array.from({ length: PARALLEL }, async () => {
  while (nextJob < jobs.length) {
    const i = nextJob++;
    results[i] = await record(...jobs[i]);
    console.log(results[i]);
  }
}));
console.log('\n' + results.map((r) => `- ${r}`).join('\n'));
