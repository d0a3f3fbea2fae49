// The page's terminals in the real program, on a display of their own: agent tabs started from
// the launchers run the fake agent programs, which log every byte they receive; shell tabs run
// bash. Keys and pastes reach the programs exactly once, tabs closed while starting leave no
// process behind, sizes follow the visible grid, and the settings dialog keeps the kill switch.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { makeUserDirs, pollUntil, running, startIde } from './harness.js';
import { CONFIG_SUB, agentBin, openProjectAtBoot, pageOf, sleep } from './terminal_page.js';
import { pngBytes, startPrivateDisplay } from './private_display.js';

// The fake agent's pid from its banner on screen.
async function bannerPid(page, provider) {
  const text = await pollUntil(async () => {
    const t = await page.screen('agent');
    return new RegExp(`READY ${provider} \\d+`).test(t) ? t : null;
  }, { what: `the ${provider} banner` });
  return Number(text.match(new RegExp(`READY ${provider} (\\d+)`))[1]);
}

describe('agent and shell tabs in the page', () => {
  let ide;
  let dirs;
  let display;
  let records;
  let page;
  let project;

  before(async () => {
    dirs = makeUserDirs();
    records = path.join(dirs.root, 'records');
    fs.mkdirSync(records);
    project = path.join(dirs.home, 'projet');
    fs.mkdirSync(project, { recursive: true });
    openProjectAtBoot(dirs, project);
    display = await startPrivateDisplay();
    // gemini and vibe are not installed here.
    const bin = agentBin(dirs.root, ['claude', 'codex', 'opencode']);
    ide = await startIde({
      dirs,
      path: [bin],
      env: { DISPLAY: display.name, FAKE_AGENT_DIR: records, SHELL: '/bin/bash' },
    });
    page = pageOf(ide);
    await page.showIde();
  });

  after(async () => {
    await ide?.invoke('pty_kill_all');
    await ide?.stop();
    display?.stop();
  });

  // Keys and bytes: a fake program in play mode logs every byte it receives.
  const plan = () => {
    const file = path.join(records, 'empty.plan');
    if (!fs.existsSync(file)) fs.writeFileSync(file, '');
    return file;
  };
  async function typeLine(kind, text) {
    await ide.driver.actions().sendKeys(await page.screenElement(kind), text, Key.ENTER).perform();
  }
  function byteLog(file) {
    return {
      // Performs the actions and answers, as hex, what the program received meanwhile.
      async after(actions) {
        const before = fs.readFileSync(file).length;
        await actions.perform();
        await sleep(300);
        return fs.readFileSync(file).subarray(before).toString('hex');
      },
      async until(actions, predicate, what) {
        const before = fs.readFileSync(file).length;
        await actions.perform();
        return pollUntil(() => {
          const got = fs.readFileSync(file).subarray(before).toString();
          return predicate(got) ? got : null;
        }, { what });
      },
    };
  }
  const chord = (mods, key) => {
    const a = ide.driver.actions();
    for (const m of mods) a.keyDown(m);
    a.sendKeys(key);
    for (const m of [...mods].reverse()) a.keyUp(m);
    return a;
  };
  const prompt = (screen) => /[#$]$/.test(screen.trim());
  const shotsDir = () => path.join(dirs.config, CONFIG_SUB, 'shots');
  let agentLog;

  test('Shift+Enter and Ctrl+Enter send exactly ESC CR to an agent, Enter a CR', async () => {
    await page.launch('claude');
    await bannerPid(page, 'claude');
    const file = path.join(records, 'agent-keys.log');
    await typeLine('agent', `play ${plan()} ${file}`);
    await pollUntil(() => fs.existsSync(file), { what: 'the key log' });
    agentLog = byteLog(file);
    assert.equal(await agentLog.after(chord([Key.SHIFT], Key.ENTER)), '1b0d');
    assert.equal(await agentLog.after(chord([Key.CONTROL], Key.ENTER)), '1b0d');
    assert.equal(await agentLog.after(ide.driver.actions().sendKeys(Key.ENTER)), '0d');
    // With Alt the terminal handles the key itself: its Alt prefix is one ESC before the CR.
    assert.equal(await agentLog.after(chord([Key.ALT, Key.CONTROL], Key.ENTER)), '1b0d');
    // The mission-control hotkey (Ctrl+M is CR to a terminal) types nothing into the agent.
    assert.equal(await agentLog.after(chord([Key.CONTROL], 'm')), '');
    await ide.driver.executeScript('document.querySelector(".mc-topbar .nav-ide").click()');
  });

  test('Ctrl+V in an agent tab types the screenshot path once, and the images panel lists it', async () => {
    const source = path.join(dirs.root, 'copied.png');
    fs.writeFileSync(source, pngBytes(40, 20, 5));
    display.offer(source, 'image/png');
    await ide.driver.actions().click(await page.screenElement('agent')).perform();
    const typed = await agentLog.until(chord([Key.CONTROL], 'v'), (t) => t.endsWith('.png '), 'the pasted path');
    await sleep(500);
    const all = fs.readFileSync(path.join(records, 'agent-keys.log'), 'utf8');
    const pasted = typed + all.slice(all.lastIndexOf(typed) + typed.length);
    const match = pasted.match(/^ (\/\S+\.png) $/);
    assert.ok(match, JSON.stringify(pasted));
    assert.equal(path.dirname(match[1]), shotsDir());
    assert.ok(fs.existsSync(match[1]));
    await page.poll(
      `return [...pane.querySelectorAll('#images-panel .images-item')].some((i) => i.dataset.path === ${JSON.stringify(match[1])});`,
      'the shot in the images panel',
    );
    // A click on its thumbnail types the same path into the active agent.
    const inserted = await agentLog.until(
      { perform: () => page.run(`pane.querySelector('#images-panel .images-item').click();`) },
      (t) => t.endsWith('.png '),
      'the inserted path',
    );
    assert.equal(inserted, ` ${match[1]} `);
    display.endClients();
  });

  test('Ctrl+Shift+C copies the selection and types nothing, Ctrl+C stays ^C, Ctrl+Shift+V pastes', async () => {
    // A double click on the banner's first word selects it.
    const [x, y] = await page.run(
      `const h = [...pane.querySelectorAll('.agent-termhost')].find((x) => x.style.display === 'block');
       const b = h.querySelector('.xterm-rows').children[0].getBoundingClientRect();
       return [Math.round(b.left + 12), Math.round(b.top + b.height / 2)];`,
    );
    await ide.driver.actions().move({ origin: 'viewport', x, y }).doubleClick().perform();
    assert.equal(await agentLog.after(chord([Key.CONTROL, Key.SHIFT], 'c')), '');
    await pollUntil(async () => (await ide.invoke('clipboard_get_text')).value === 'READY', { what: 'the copied word' });
    assert.equal(await agentLog.after(chord([Key.CONTROL], 'c')), '03');
    const pasted = await agentLog.until(chord([Key.CONTROL, Key.SHIFT], 'v'), (t) => t.includes('READY'), 'the paste');
    assert.equal(pasted, 'READY');
  });

  test('in a shell tab Ctrl+Enter is the terminal\'s, a text paste is one bracketed paste, and no image is asked for', async () => {
    await page.run(`pane.querySelector('#toggle-term').click();`);
    await pollUntil(async () => prompt(await page.screen('term')), { what: 'the shell prompt' });
    // The fake program run from the shell, with bracketed paste mode turned on in the terminal.
    const file = path.join(records, 'shell-keys.log');
    await typeLine('term', 'claude');
    await pollUntil(async () => /READY claude/.test(await page.screen('term')), { what: 'the program in the shell' });
    await typeLine('term', 'print \\e[?2004h');
    await typeLine('term', `play ${plan()} ${file}`);
    await pollUntil(() => fs.existsSync(file), { what: 'the shell key log' });
    const shellLog = byteLog(file);
    assert.equal(await shellLog.after(chord([Key.CONTROL], Key.ENTER)), '0d');

    const text = path.join(dirs.root, 'text.txt');
    fs.writeFileSync(text, 'collé ici');
    display.offer(text);
    await pollUntil(async () => (await ide.invoke('clipboard_get_text')).value === 'collé ici', { what: 'the text' });
    const got = await shellLog.until(chord([Key.CONTROL], 'v'), (t) => t.includes('\x1b[201~'), 'the paste');
    await sleep(500);
    const whole = fs.readFileSync(file, 'utf8');
    assert.equal(whole.slice(whole.indexOf(got)), '\x1b[200~collé ici\x1b[201~');

    const image = path.join(dirs.root, 'other.png');
    fs.writeFileSync(image, pngBytes(16, 16, 9));
    display.offer(image, 'image/png');
    await pollUntil(async () => !(await ide.invoke('clipboard_get_text')).ok, { what: 'the image alone' });
    assert.equal(await shellLog.after(chord([Key.CONTROL], 'v')), '');
    display.endClients();

  });

  test('a shell that exits turns its tab into the ended look and still counts', async () => {
    // Ctrl+Shift+5 opens a shell tab from anywhere in the IDE, and types nothing into the shell.
    await ide.driver.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys('5').keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
    await pollUntil(async () => (await page.titles('term')).length === 2, { what: 'a second shell tab' });
    await pollUntil(async () => prompt(await page.screen('term')), { what: 'its prompt' });
    await typeLine('term', 'exit');
    const tab = await page.poll(
      `const t = pane.querySelectorAll('.term-tab')[1];
       return t.classList.contains('dead') ? [t.querySelector('.term-tab-icon').textContent, t.querySelector('.term-tab-label').textContent] : null;`,
      'the ended tab',
    );
    assert.deepEqual(tab, ['✗', 'Terminal 2']);
    assert.deepEqual(await page.titles('term'), ['Terminal 1', 'Terminal 2']);
  });

  test('a provider missing from PATH shows its install command and its tab is saved', async () => {
    await page.launch('gemini');
    const text = await page.poll(
      `const h = [...pane.querySelectorAll('.agent-termhost')].find((x) => x.style.display === 'block');
       const e = h && h.querySelector('.agent-error'); return e ? e.textContent : null;`,
      'the error box',
    );
    assert.equal(text, "Gemini est introuvable dans le PATH.Installe-le puis rouvre l'onglet :npm install -g @google/gemini-cli");
    const saved = await pollUntil(async () => {
      const r = await ide.invoke('list_sessions', { cwd: project });
      return r.value.some((s) => s.provider === 'gemini') ? r.value : null;
    }, { what: 'the saved gemini tab' });
    assert.deepEqual(saved.map((s) => [s.provider, s.name]), [['claude', 'Claude Code'], ['gemini', 'Gemini']]);
  });

  test('tabs closed while they start leave no process and no agent behind', async () => {
    const started = (name) => {
      const f = path.join(records, `${name}.started`);
      return fs.existsSync(f) ? fs.readFileSync(f, 'utf8').split('\n').filter(Boolean).map(Number) : [];
    };
    const closedIds = [];
    for (const delay of [0, 10, 40, 80, 150]) {
      closedIds.push(await ide.runAsync(`
        const pane = document.querySelector('.project-pane:not([hidden])');
        pane.querySelector('.agent-launch[data-provider="codex"]').click();
        const tabs = pane.querySelectorAll('.agent-tab');
        const id = tabs[tabs.length - 1].dataset.id;
        setTimeout(() => { pane.querySelector('.agent-tab-close[data-close="' + id + '"]').click(); done(id); }, ${delay});`));
      await ide.runAsync(`
        const pane = document.querySelector('.project-pane:not([hidden])');
        pane.querySelector('#term-add').click();
        const tabs = pane.querySelectorAll('.term-tab');
        const id = tabs[tabs.length - 1].dataset.id;
        setTimeout(() => { pane.querySelector('.term-tab-close[data-close="' + id + '"]').click(); done(id); }, ${delay});`);
    }
    await sleep(2500);
    assert.deepEqual(started('codex').filter(running), []);
    assert.deepEqual(await page.tabIds('term').then((ids) => ids.length), 2);
    const agents = await ide.invoke('mc_list_agents');
    assert.deepEqual(agents.value.filter((a) => closedIds.includes(a.id)), []);
    // Only the two shells of the panel are left: the shells of closed tabs are gone too.
    const shells = fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p)).filter((p) => {
      try {
        return fs.readFileSync(`/proc/${p}/cmdline`, 'utf8') === '/bin/bash\0' && fs.readlinkSync(`/proc/${p}/cwd`) === project;
      } catch {
        return false;
      }
    });
    assert.equal(shells.length, 1, 'the first shell runs; the second has exited');
  });

  test('a tab made while its panel is hidden starts at the default size and fits once shown', async () => {
    await page.run(`pane.querySelector('#toggle-agent').click();`);
    await page.poll(`return pane.querySelector('#agent-section').classList.contains('collapsed');`, 'the hidden section');
    await page.launch('opencode');
    const pid = await pollUntil(() => {
      const f = path.join(records, 'opencode.started');
      return fs.existsSync(f) ? Number(fs.readFileSync(f, 'utf8').trim().split('\n').pop()) : null;
    }, { what: 'the opencode start' });
    await pollUntil(() => fs.existsSync(path.join(records, `opencode.${pid}.size`)), { what: 'its size record' });
    assert.equal(fs.readFileSync(path.join(records, `opencode.${pid}.size`), 'utf8'), '24 80\n');
    await page.run(`pane.querySelector('#toggle-agent').click();`);
    await bannerPid(page, 'opencode');
    await typeLine('agent', 'size');
    const screen = await pollUntil(async () => {
      const t = await page.screen('agent');
      return /SIZE \d+ \d+/.test(t) ? t : null;
    }, { what: 'the size answer' });
    const [, rows, cols] = screen.match(/SIZE (\d+) (\d+)/).map(Number);
    assert.notDeepEqual([rows, cols], [24, 80]);
    const gridRows = await page.run(
      `return [...pane.querySelectorAll('.agent-termhost')].find((x) => x.style.display === 'block').querySelector('.xterm-rows').children.length;`,
    );
    assert.equal(gridRows, rows);
    // A line one cell wider than the grid wraps its last character onto the next row.
    await typeLine('agent', `print \\n${'x'.repeat(cols)}y\\n`);
    const lines = await pollUntil(async () => {
      const l = (await page.screen('agent')).split('\n');
      const i = l.findIndex((x) => x.startsWith('x'.repeat(cols)));
      return i >= 0 && l[i + 1] !== undefined && l[i + 1].startsWith('y') ? [l[i], l[i + 1]] : null;
    }, { what: 'the wrapped line' });
    assert.equal(lines[0].trimEnd(), 'x'.repeat(cols));
  });

  test('an agent started by mission control with a first prompt gets it once it waits', async () => {
    await ide.driver.executeScript(
      `window.dispatchEvent(new CustomEvent('page:new-agent', { detail: { project: arguments[0], provider: 'claude', prompt: ' bonjour ', submit: true } }));`,
      project,
    );
    await pollUntil(async () => (await page.screen('agent')).includes('GOT: bonjour '), { what: 'the delivered prompt' });
  });

  test('the kill switch turned on while the settings dialog is open stays on after its save', async () => {
    await page.run(`pane.querySelector('.agent-settings').click();`);
    await pollUntil(() => ide.driver.executeScript(`return !!document.querySelector('.settings-modal input[data-key="model"]');`), {
      what: 'the settings dialog',
    });
    await ide.driver.executeScript(`
      const input = document.querySelector('.settings-modal input[data-key="model"]');
      input.value = ' opus ';
      input.dispatchEvent(new Event('input', { bubbles: true }));`);
    assert.equal((await ide.invoke('mc_set_kill_switch', { on: true })).ok, true);
    await ide.driver.executeScript(`document.querySelector('.settings-modal [data-act="save"]').click();`);
    await pollUntil(() => ide.driver.executeScript(`return !document.querySelector('.settings-modal');`), { what: 'the dialog to close' });
    const settings = (await ide.invoke('get_settings')).value;
    assert.equal(settings.mc.kill_switch, true);
    assert.equal(settings.providers.claude.model, ' opus ');
    const file = JSON.parse(fs.readFileSync(path.join(dirs.config, CONFIG_SUB, 'settings.json'), 'utf8'));
    assert.equal(file.mc.kill_switch, true);
  });

  test('a hidden shell tab takes output far beyond the flow window and ends while still hidden', async () => {
    // The core reads a shell's output only while the page acknowledges it: the shell gets to its
    // exit, and the tab to its ended look, only if the hidden terminal processed every byte.
    const shells = (await page.titles('term')).length;
    const openShell = async (count) => {
      await ide.driver.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys('5').keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
      await pollUntil(async () => (await page.titles('term')).length === count, { what: 'one more shell tab' });
      await pollUntil(async () => prompt(await page.screen('term')), { what: 'its prompt' });
    };
    await openShell(shells + 1);
    const hidden = (await page.tabIds('term'))[shells];
    await openShell(shells + 2);
    const tab = `pane.querySelectorAll('.term-tab')[${shells}]`;
    assert.equal(await page.run(`return ${tab}.classList.contains('active');`), false);
    assert.equal((await ide.invoke('pty_write', { id: hidden, data: 'seq 1 300000; exit\n' })).ok, true);
    await page.poll(`return ${tab}.classList.contains('dead');`, 'the hidden shell ended', { timeoutMs: 60000 });
    assert.equal(await page.run(`return ${tab}.classList.contains('active');`), false);
  });

  test('mouse reports in the default encoding reach the program as the bytes they are', async () => {
    const shells = (await page.titles('term')).length;
    await ide.driver.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys('5').keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
    await pollUntil(async () => (await page.titles('term')).length === shells + 1, { what: 'one more shell tab' });
    await pollUntil(async () => prompt(await page.screen('term')), { what: 'its prompt' });
    await typeLine('term', 'claude');
    await pollUntil(async () => /READY claude/.test(await page.screen('term')), { what: 'the program in the shell' });
    await typeLine('term', 'size');
    const size = await pollUntil(async () => (await page.screen('term')).match(/SIZE \d+ (\d+)/), { what: 'the size' });
    // Past column 95 the column byte is above 127 (32 + column): the click goes to the last one.
    assert.ok(Number(size[1]) > 96, size[0]);
    await typeLine('term', 'print \\e[?1000h');
    // From here a click is a report: the keys go to the focused terminal without one.
    const file = path.join(records, 'mouse.log');
    await ide.driver.actions().sendKeys(`play ${plan()} ${file}`, Key.ENTER).perform();
    await pollUntil(() => fs.existsSync(file), { what: 'the mouse log' });
    const [x, y] = await page.run(
      `const h = [...pane.querySelectorAll('.term-termhost')].find((x) => x.style.display === 'block');
       const b = h.querySelector('.xterm-screen').getBoundingClientRect();
       return [Math.round(b.right - 3), Math.round(b.top + 3)];`,
    );
    const report = Buffer.from(await byteLog(file).after(ide.driver.actions().move({ origin: 'viewport', x, y }).click()), 'hex');
    assert.equal(report.length, 12, report.toString('hex')); // a press and a release, ESC [ M and three bytes each
    assert.deepEqual([...report.subarray(0, 4)], [0x1b, 0x5b, 0x4d, 0x20], report.toString('hex'));
    assert.equal(report[4], 32 + Number(size[1]), report.toString('hex'));
    assert.equal(report[5], 32 + 1, report.toString('hex'));
  });
});
