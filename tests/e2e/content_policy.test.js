// The page's content-security policy in the real web view: markup that gets into the document
// past the markdown sanitiser runs nothing (inline scripts, event attributes, string timers,
// eval), while what the page itself uses still works: its own module chunks, blob: workers,
// data: images.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { pollUntil, startIde } from './harness.js';

describe('the content-security policy of the page', () => {
  let ide;
  before(async () => {
    ide = await startIde();
    await pollUntil(() => ide.driver.executeScript('return !!document.querySelector(".mc-topbar")'), {
      what: 'the booted page',
    });
  });
  after(async () => {
    await ide?.stop();
  });

  test('injected markup runs no script of its own, and each attempt is reported as a violation', async () => {
    const outcome = await ide.runAsync(`
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective || e.violatedDirective));
      // What a README's raw HTML would do with the sanitiser out of the way.
      const holder = document.createElement('div');
      holder.innerHTML = '<img src="app://localhost/missing.png" onerror="window.__pwned = \\'onerror\\'">';
      document.body.appendChild(holder);
      const inline = document.createElement('script');
      inline.textContent = 'window.__pwned = "inline"';
      document.body.appendChild(inline);
      let evalRan = false;
      try { evalRan = eval('true'); } catch (e) { evalRan = false; }
      setTimeout('window.__pwned = "timer"', 0);
      setTimeout(() => done({ pwned: window.__pwned ?? null, evalRan, violations: violations.length }), 700);
    `);
    assert.equal(outcome.pwned, null);
    assert.equal(outcome.evalRan, false);
    assert.ok(outcome.violations >= 3, `violations reported: ${outcome.violations}`);
  });

  test('the page keeps its own scripts, blob workers and data images', async () => {
    const outcome = await ide.runAsync(`
      const result = {};
      const worker = new Worker(URL.createObjectURL(new Blob(['postMessage(6 * 7)'], { type: 'text/javascript' })));
      worker.onmessage = (e) => {
        result.worker = e.data;
        const img = new Image();
        img.onload = () => { result.image = img.naturalWidth; finish(); };
        img.onerror = () => { result.image = 'refused'; finish(); };
        img.src = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
      };
      worker.onerror = () => { result.worker = 'refused'; finish(); };
      function finish() {
        result.moduleScripts = [...document.querySelectorAll('script[type="module"]')].map((s) => new URL(s.src).protocol);
        result.booted = !!window.__host && !!document.querySelector('.mc-topbar');
        done(result);
      }
    `);
    assert.deepEqual(outcome, { worker: 42, image: 1, moduleScripts: ['app:'], booted: true });
  });

  test("the editor's lazily imported chunk and its workers from the bundle load without a violation", async () => {
    const outcome = await ide.runAsync(`
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective + ' ' + e.blockedURI));
      (async () => {
        // The chunk that imports the editor on first use: the entry or one of the chunks it names.
        const entry = document.querySelector('script[type="module"]').src;
        const sources = [entry];
        let chunk = null;
        for (let i = 0; i < sources.length && chunk === null; i++) {
          const text = await (await fetch(sources[i])).text();
          const at = text.indexOf('./editor-');
          if (at >= 0) chunk = new URL(text.slice(at + 2, text.indexOf('.js', at) + 3), sources[i]).href;
          else if (i === 0) {
            for (const part of text.split('"./').slice(1)) {
              const name = part.slice(0, part.indexOf('"'));
              if (name.endsWith('.js') && !name.includes('/')) sources.push(new URL(name, entry).href);
            }
          }
        }
        const editor = await import(chunk);
        const workers = {};
        for (const label of ['editorWorkerService', 'typescript', 'json', 'css', 'html']) {
          workers[label] = await new Promise((resolve) => {
            const w = self.MonacoEnvironment.getWorker('', label);
            w.onerror = () => resolve('refused');
            setTimeout(() => { w.terminate(); resolve('running'); }, 300);
          });
        }
        done({ exports: Object.keys(editor).length > 0, workers, violations });
      })().catch((e) => done({ error: String(e), violations }));
    `);
    assert.deepEqual(outcome, {
      exports: true,
      workers: { editorWorkerService: 'running', typescript: 'running', json: 'running', css: 'running', html: 'running' },
      violations: [],
    });
  });
});
