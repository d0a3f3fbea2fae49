// The clipboard and the screenshots in the real program: an image copied by another program
// (xclip) becomes a shot that the images panel shows with its thumbnail; the panel deletes and
// clears; text goes to and from the clipboard through the bridge.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { By, until } from 'selenium-webdriver';
import { makeUserDirs, pollUntil, showIde, startIde } from './harness.js';
import { pngBytes, startPrivateDisplay } from './private_display.js';

let display;  // this file's own X server: the clipboard is the display's, shared by its clients

describe('clipboard, shots and the images panel', () => {
  let ide;
  let dirs;
  let shotsDir;
  const pngsIn = () => (fs.existsSync(shotsDir) ? fs.readdirSync(shotsDir).filter((n) => n.endsWith('.png')) : []);
  const page = (body, ...params) => ide.driver.executeScript(body, ...params);
  const gridText = () => page(`return document.querySelector('#images-panel #images-grid').textContent;`);
  const itemPaths = () =>
    page(`return [...document.querySelectorAll('#images-panel .images-item')].map((i) => i.dataset.path);`);

  before(async () => {
    dirs = makeUserDirs();
    const project = path.join(dirs.home, 'projet');
    fs.mkdirSync(project, { recursive: true });
    const configDir = path.join(dirs.config, 'com.tavrendel.ide');
    fs.mkdirSync(configDir, { recursive: true });
    fs.writeFileSync(
      path.join(configDir, 'open_projects.json'),
      JSON.stringify({ items: [{ path: project, target: { kind: 'local' } }], active: 0 }),
    );
    shotsDir = path.join(configDir, 'shots');
    // Other test files run programs at the same time: none of them may own this clipboard.
    display = await startPrivateDisplay();
    ide = await startIde({ dirs, env: { DISPLAY: display.name } });
    await ide.driver.wait(until.elementLocated(By.css('#images-panel #images-grid')), 20000);
    // Mission control covers the workspace at start: go to the IDE half.
    await showIde(ide);
    await ide.driver.findElement(By.css('#toggle-images')).click();
    await ide.driver.wait(until.elementIsVisible(ide.driver.findElement(By.css('#images-panel'))), 10000);
  });

  after(async () => {
    display?.endClients();
    await ide?.stop();
    display?.stop();
  });

  test('an empty folder shows no capture', async () => {
    assert.equal(await gridText(), 'Aucune capture.');
    assert.equal(await page(`return document.querySelector('#images-panel #images-count').textContent;`), '');
  });

  test('an image copied elsewhere becomes one shot that the panel shows with its thumbnail', async () => {
    const source = path.join(dirs.root, 'copied.png');
    fs.writeFileSync(source, pngBytes(64, 32, 3));
    display.offer(source, 'image/png');
    // The watcher saves it and "ide:shots-changed" makes the panel load again.
    const paths = await pollUntil(async () => {
      const p = await itemPaths();
      return p.length ? p : null;
    }, { what: 'the shot in the panel' });
    assert.equal(paths.length, 1);
    assert.deepEqual(pngsIn(), [path.basename(paths[0])]);
    assert.equal(path.dirname(paths[0]), shotsDir);
    const size = await pollUntil(
      () =>
        page(`const img = document.querySelector('#images-panel .images-thumb');
              return img.src.startsWith('data:image/png;base64,') && img.complete && img.naturalWidth
                ? [img.naturalWidth, img.naturalHeight] : null;`),
      { what: 'the thumbnail' },
    );
    assert.deepEqual(size, [240, 120]);
    assert.equal(await page(`return document.querySelector('#images-panel #images-count').textContent;`), '1');
    // A paste of the same image answers the same file.
    assert.deepEqual(await ide.invoke('clipboard_save_image'), { ok: true, value: paths[0] });
    assert.equal(pngsIn().length, 1);
    display.endClients();
  });

  test('the cross deletes the shot under the pointer', async () => {
    const item = await ide.driver.findElement(By.css('#images-panel .images-item'));
    await ide.driver.actions().move({ origin: item }).perform();
    const cross = await item.findElement(By.css('.images-del'));
    await ide.driver.wait(until.elementIsVisible(cross), 5000);
    await cross.click();
    await pollUntil(async () => (await gridText()) === 'Aucune capture.', { what: 'the empty grid' });
    assert.deepEqual(pngsIn(), []);
  });

  test('clearing asks, then removes every shot', async () => {
    fs.writeFileSync(path.join(shotsDir, 'shot-1.png'), pngBytes(8, 8, 1));
    fs.writeFileSync(path.join(shotsDir, 'SHOT-2.PNG'), pngBytes(8, 8, 2));
    await ide.driver.findElement(By.css('#images-panel #images-refresh')).click();
    await pollUntil(async () => (await itemPaths()).length === 2, { what: 'two shots' });
    await ide.driver.findElement(By.css('#images-panel #images-clear')).click();
    const confirm = await ide.driver.wait(
      until.elementLocated(By.xpath(`//div[contains(@class,'modal')]//button[normalize-space()='Tout effacer']`)),
      5000,
    );
    await confirm.click();
    await pollUntil(async () => (await gridText()) === 'Aucune capture.', { what: 'the cleared grid' });
    assert.deepEqual(pngsIn(), []);
  });

  test('text goes to and from the clipboard', async () => {
    const ours = 'chemin/vers/le fichier é.txt';
    assert.deepEqual(await ide.invoke('clipboard_set_text', { text: ours }), { ok: true, value: null });
    assert.equal(await display.read(), ours);

    const theirs = path.join(dirs.root, 'text.txt');
    fs.writeFileSync(theirs, 'copié ailleurs\nligne 2');
    display.offer(theirs);
    await pollUntil(
      async () => {
        const r = await ide.invoke('clipboard_get_text');
        return r.ok && r.value === 'copié ailleurs\nligne 2';
      },
      { what: 'the text of xclip' },
    );
    // With text only on the clipboard, a paste finds no image.
    assert.deepEqual(await ide.invoke('clipboard_save_image'), { ok: true, value: null });
    display.endClients();
  });

  test('paths outside the folder are refused', async () => {
    const outside = path.join(dirs.root, 'outside.png');
    fs.writeFileSync(outside, pngBytes(4, 4, 9));
    fs.mkdirSync(shotsDir, { recursive: true });
    fs.symlinkSync(outside, path.join(shotsDir, 'link.png'));
    for (const p of [outside, path.join(shotsDir, 'link.png'), path.join(shotsDir, '..', '..', '..', 'outside.png')]) {
      assert.deepEqual(await ide.invoke('delete_shot', { path: p }), { ok: false, error: 'chemin hors du dossier des captures' }, p);
      assert.deepEqual(await ide.invoke('shot_thumbnail', { path: p }), { ok: false, error: 'chemin hors du dossier des captures' }, p);
    }
    assert.ok(fs.existsSync(outside));
    assert.deepEqual(await ide.invoke('clear_shots'), { ok: true, value: 1 });  // the link itself
    assert.ok(fs.existsSync(outside));
  });
});
