// The real program through WebKitWebDriver: its window and page, the bridge's answers, the
// permissions of facility calls, the page fallbacks of the embedded front end, the folder picker,
// and a page that lives on when the disk of the cache folder is full.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { makeUserDirs, showIde, startIde } from './harness.js';

describe('the window and the bridge', () => {
  let ide;
  before(async () => {
    ide = await startIde();
  });
  after(async () => {
    await ide?.stop();
  });

  test('the page is the embedded index.html, titled Varnolt IDE, at the 1280x800 window', async () => {
    assert.equal(await ide.driver.getCurrentUrl(), 'app://localhost/index.html');
    assert.equal(await ide.driver.getTitle(), 'Varnolt IDE');
    const rect = await ide.driver.manage().window().getRect();
    assert.deepEqual([rect.width, rect.height], [1280, 800]);
  });

  test('app_version answers the version whatever the arguments', async () => {
    assert.deepEqual(await ide.invoke('app_version'), { ok: true, value: '0.1.0' });
    assert.deepEqual(await ide.invoke('app_version', { x: [1, 2], state: null }), { ok: true, value: '0.1.0' });
  });

  test('unknown names are rejected as not found, the name as sent', async () => {
    for (const name of ['App_version', 'app_version ', 'nope', '', 'read_dir\u0000x']) {
      assert.deepEqual(await ide.invoke(name), { ok: false, error: `Command ${name} not found` }, name);
    }
  });

  test('facility calls outside the window permissions are refused by ACL', async () => {
    for (const name of ['plugin:dialog|confirm', 'plugin:window|close', 'plugin:window|set_title', 'plugin:Event|listen', 'plugin:event|listen ']) {
      assert.deepEqual(await ide.invoke(name, {}), { ok: false, error: `Command ${name} not allowed by ACL` }, name);
    }
  });

  test('a message that is no call is answered once with a rejection', async () => {
    const answers = await ide.runAsync(`
      const post = (m) => window.webkit.messageHandlers.ipc.postMessage(m).then(JSON.parse, (e) => ({ thrown: String(e) }));
      Promise.all([post('not json'), post('{"cmd":1}'), post({ cmd: 'app_version' }), post('[]')]).then(done);
    `);
    assert.equal(answers.length, 4);
    for (const a of answers) {
      assert.equal(a.ok, false, JSON.stringify(a));
      assert.match(a.error, /^invalid IPC call: /);
    }
  });

  test('a call nested 100,000 deep is refused with a clear text and the program goes on', async () => {
    const answer = await ide.runAsync(`
      const deep = '{"cmd":"read_file","args":{"path":' + '['.repeat(100000) + ']'.repeat(100000) + '}}';
      window.webkit.messageHandlers.ipc.postMessage(deep).then(JSON.parse, (e) => ({ thrown: String(e) })).then(done);
    `);
    assert.deepEqual(answer, { ok: false, error: 'invalid IPC call: JSON nested deeper than 512 levels' });
    assert.deepEqual(await ide.invoke('app_version'), { ok: true, value: '0.1.0' });
  });

  test('listen returns increasing event ids and unlisten answers null', async () => {
    const r = await ide.runAsync(`
      const h = window.__host;
      const cb = h.transformCallback(() => {});
      h.invoke('plugin:event|listen', { event: 'pty:data', target: { kind: 'Any' }, handler: cb })
        .then((a) => h.invoke('plugin:event|listen', { event: 'pty:data', target: { kind: 'Any' }, handler: cb })
          .then((b) => h.invoke('plugin:event|unlisten', { event: 'pty:data', eventId: a })
            .then((u) => done({ a, b, u }))))
        .catch((e) => done({ error: e }));
    `);
    assert.equal(typeof r.a, 'number', JSON.stringify(r));
    assert.ok(r.b > r.a);
    assert.equal(r.u, null);
  });

  test('window.__host cannot be replaced by the page', async () => {
    const same = await ide.driver.executeScript(`
      const before = window.__host;
      try { window.__host = {}; } catch (e) {}
      return window.__host === before && typeof before.invoke === 'function' && Object.isFrozen(before);
    `);
    assert.equal(same, true);
  });

  test('web notifications are refused to the page', async () => {
    const r = await ide.runAsync(`
      if (typeof Notification === 'undefined') done('no Notification');
      else Notification.requestPermission().then(done, (e) => done('error: ' + e));
    `);
    assert.ok(r === 'denied' || r === 'no Notification', r);
  });

  test('the entry script is served decompressed as text/javascript', async () => {
    const r = await ide.runAsync(`
      const src = document.querySelector('script[type=module]').src;
      fetch(src).then(async (res) => done({ type: res.headers.get('content-type'), text: await res.text() }),
                      (e) => done({ error: String(e) }));
    `);
    assert.equal(r.type, 'text/javascript');
    assert.ok(r.text.length > 0 && !r.text.includes('\u0000'));
  });

  test('a path that names no file is answered with index.html', async () => {
    await ide.driver.get('app://localhost/no/such/page');
    assert.equal(await ide.driver.getTitle(), 'Varnolt IDE');
    assert.deepEqual(await ide.invoke('app_version'), { ok: true, value: '0.1.0' });
    const r = await ide.runAsync(`fetch('/').then((res) => res.text()).then((t) => done(t), (e) => done(String(e)));`);
    assert.match(r, /<title>Varnolt IDE<\/title>/);
  });

  test('navigation away from the program origin is refused', async () => {
    await ide.driver.get('app://localhost/index.html');
    await ide.driver.executeScript(`window.location.href = 'data:text/html,<title>away</title>';`);
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await ide.driver.getCurrentUrl(), 'app://localhost/index.html');
    assert.deepEqual(await ide.invoke('app_version'), { ok: true, value: '0.1.0' });
  });
});

describe('the folder picker through the automation test seam', () => {
  test('answers the folder from VARNOLT_TEST_PICK_FOLDER', async () => {
    const ide = await startIde({ env: { VARNOLT_TEST_PICK_FOLDER: '/srv/projects/demo' } });
    try {
      const options = { directory: true, multiple: false, title: 'Ouvrir un dossier' };
      assert.deepEqual(await ide.invoke('plugin:dialog|open', { options }), { ok: true, value: '/srv/projects/demo' });
    } finally {
      await ide.stop();
    }
  });

  test('an empty answer is a cancelled dialog: null', async () => {
    const ide = await startIde({ env: { VARNOLT_TEST_PICK_FOLDER: '' } });
    try {
      const options = { directory: true, multiple: false, title: 'Dossier de destination' };
      assert.deepEqual(await ide.invoke('plugin:dialog|open', { options }), { ok: true, value: null });
    } finally {
      await ide.stop();
    }
  });
});

// Fills a file system to its last byte.
function fill(folder) {
  const fd = fs.openSync(path.join(folder, 'filler'), 'w');
  try {
    for (const size of [4096, 1]) {
      const block = Buffer.alloc(size, 'f');
      for (;;) fs.writeSync(fd, block);
    }
  } catch {
    // full
  } finally {
    fs.closeSync(fd);
  }
}

describe('a full disk under the cache folder', () => {
  // The graphics library mapped its shader cache there, and the page's web process ended at its
  // first write into it.
  test('the page starts, draws its views and goes on answering', async (t) => {
    const dirs = makeUserDirs();
    try {
      execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=64k', 'tmpfs', dirs.cache], { stdio: 'ignore' });
    } catch {
      fs.rmSync(dirs.root, { recursive: true, force: true });
      t.skip('no tmpfs mount here');
      return;
    }
    let ide;
    try {
      fill(dirs.cache);
      ide = await startIde({ dirs });
      await showIde(ide);
      await ide.driver.executeScript('document.querySelector(".mc-topbar .nav-mc").click()');
      await new Promise((r) => setTimeout(r, 1500));
      await ide.driver.executeScript('document.querySelector(".mc-topbar .nav-ide").click()');
      await new Promise((r) => setTimeout(r, 1500));
      assert.deepEqual(await ide.invoke('app_version'), { ok: true, value: '0.1.0' });
      assert.equal(await ide.driver.executeScript('return document.getElementById("app").style.display'), '');
    } finally {
      // Unmounted first: the harness removes the test's folders once the program has ended.
      execFileSync('umount', ['-l', dirs.cache], { stdio: 'ignore' });
      await ide?.stop();
      fs.rmSync(dirs.root, { recursive: true, force: true });
    }
  });
});
