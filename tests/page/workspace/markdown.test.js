import '../support/dom_getters.js';
import { describe, it, expect, beforeEach } from 'vitest';
import { MarkdownView, highlightFence } from '../../../web/src/workspace/markdown/markdown.js';
import { languageOfPath, workerKindOfLabel } from '../../../web/src/workspace/editor/languages.js';
import { installFakeHost, settle } from '../support/fake_host.js';

let host;
let preview;

function render(text) {
  MarkdownView(preview, text);
  return preview.querySelector('.md-body');
}

function click(el, init = {}) {
  const e = new MouseEvent('click', { bubbles: true, cancelable: true, ...init });
  el.dispatchEvent(e);
  return e;
}

beforeEach(() => {
  host = installFakeHost({ open_external: () => null });
  document.body.innerHTML = '<div id="editor-preview" class="md-scroll"></div>';
  preview = document.getElementById('editor-preview');
  window.__ran = undefined;
});

describe('sanitising', () => {
  it.each([
    ['a script', '<script>window.__ran = 1</script>', 'script'],
    ['a handler attribute', '<img src="x" onerror="window.__ran = 1">', '[onerror]'],
    ['a frame', '<iframe src="app://localhost/"></iframe>', 'iframe'],
    ['an object', '<object data="x"></object>', 'object'],
    ['an embed', '<embed src="x">', 'embed'],
    ['a style sheet', '<style>body{display:none}</style>', 'style'],
    ['a base address', '<base href="https://evil.example/">', 'base'],
    ['a linked sheet', '<link rel="stylesheet" href="https://evil.example/x.css">', 'link'],
    ['a meta refresh', '<meta http-equiv="refresh" content="0;url=https://evil.example">', 'meta'],
    ['a form action', '<form action="https://evil.example"><button formaction="x">go</button></form>', '[action], [formaction]'],
  ])('removes %s', (_n, html, selector) => {
    const body = render(`# Title\n\n${html}\n\ntext`);
    expect(body.querySelector(selector)).toBeNull();
    expect(document.querySelector(selector.includes('[') ? `#editor-preview ${selector}` : selector)).toBeNull();
    expect(window.__ran).toBeUndefined();
    expect(body.querySelector('h1').textContent).toBe('Title');
  });

  it('drops javascript: addresses and keeps ordinary raw HTML', () => {
    const body = render(
      '[x](javascript:alert(1)) <a href="JavaScript:alert(1)">y</a>\n\n' +
        '<details><summary>more</summary>hidden</details>\n\n<img src="pic.png" alt="pic">\n\n' +
        '<span style="color: red">red</span>',
    );
    for (const a of body.querySelectorAll('a')) {
      expect(a.getAttribute('href') ?? '').not.toMatch(/javascript/i);
    }
    expect(body.querySelector('details summary').textContent).toBe('more');
    expect(body.querySelector('img').getAttribute('src')).toBe('pic.png');
    expect(body.querySelector('span').getAttribute('style')).toMatch('red');
  });
});

describe('links and forms', () => {
  it('opens web links through the core, whatever the scheme case', async () => {
    const body = render('[a](https://example.org/a) and <a href="HTTP://EXAMPLE.ORG/">b</a> and see https://example.com/c too');
    const links = [...body.querySelectorAll('a')];
    expect(links).toHaveLength(3); // the bare address became a link
    for (const a of links) expect(click(a).defaultPrevented).toBe(true);
    await settle();
    expect(host.callsOf('open_external').map((c) => c.args.url)).toEqual([
      'https://example.org/a', 'HTTP://EXAMPLE.ORG/', 'https://example.com/c',
    ]);
  });

  it('never lets another link navigate, and scrolls same-document anchors', async () => {
    const body = render('[next](other.md) [mail](mailto:a@b.c) [top](#usage)\n\n<a id="usage">here</a>');
    const [other, mail, top] = body.querySelectorAll('a[href]');
    let scrolled = false;
    body.querySelector('#usage').scrollIntoView = () => { scrolled = true; };
    expect(click(other).defaultPrevented).toBe(true);
    expect(click(mail).defaultPrevented).toBe(true);
    expect(click(top).defaultPrevented).toBe(true);
    await settle();
    expect(scrolled).toBe(true);
    expect(host.callsOf('open_external')).toHaveLength(0);
  });

  it('never submits a form', () => {
    const body = render('<form><input name="q"><button type="submit">go</button></form>');
    const form = body.querySelector('form');
    expect(form).not.toBeNull();
    const e = new Event('submit', { bubbles: true, cancelable: true });
    form.dispatchEvent(e);
    expect(e.defaultPrevented).toBe(true);
  });
});

describe('fenced code', () => {
  it('colours known languages and escapes unknown or missing ones in the same frame', () => {
    const body = render('```js\nconst a = 1;\n```\n\n```nosuchlang\n<b>x</b>\n```\n\n```\na & "b"\n```');
    const blocks = [...body.querySelectorAll('pre.hljs > code')];
    expect(blocks).toHaveLength(3);
    expect(blocks[0].querySelector('span')).not.toBeNull();
    expect(blocks[1].querySelector('b')).toBeNull();
    expect(blocks[1].textContent).toBe('<b>x</b>\n');
    expect(blocks[2].textContent).toBe('a & "b"\n');
    expect(highlightFence('<x>', '')).toBe('<pre class="hljs"><code>&lt;x&gt;</code></pre>');
  });
});

describe('languageOfPath and worker routing', () => {
  it.each([
    ['README.MD', 'markdown'], ['notes.Markdown', 'markdown'], ['x.md', 'markdown'],
    ['x.toml', 'ini'], ['Makefile', 'plaintext'], ['a.weird', 'plaintext'],
    ['dir.v1/Makefile', 'plaintext'], ['src/app.TSX', 'typescript'], ['a.hpp', 'cpp'],
    ['x.constructor', 'plaintext'], ['vite.config.mjs', 'javascript'], ['a.CJS', 'javascript'],
    ['types.d.mts', 'typescript'], ['b.cts', 'typescript'],
  ])('%s -> %s', (path, lang) => {
    expect(languageOfPath(path)).toBe(lang);
  });

  it.each([
    ['json', 'json'], ['scss', 'css'], ['razor', 'html'], ['javascript', 'ts'], ['python', 'editor'],
  ])('label %s -> %s worker', (label, kind) => {
    expect(workerKindOfLabel(label)).toBe(kind);
  });
});

describe('loading on first use', () => {
  it('the page entry reaches the renderer only through the loader', async () => {
    const fs = await import('node:fs');
    const path = await import('node:path');
    const dir = path.resolve(import.meta.dirname, '../../../web/src');
    const seen = new Set();
    const walk = (file) => {
      if (seen.has(file)) return;
      seen.add(file);
      const text = fs.readFileSync(path.join(dir, file), 'utf8');
      for (const [, spec] of text.matchAll(/^\s*(?:import|export)\s[^;]*?from\s+'([^']+)'/gms)) {
        expect(spec).not.toMatch(/highlight\.js|markdown-it|dompurify/);
        if (spec.startsWith('.')) walk(path.join(path.dirname(file), spec));
      }
    };
    walk('main.js');
    walk('app/shell.js'); // and the views the boot loads once the top bar has painted
    expect(seen).toContain('workspace/workspace.js');
    expect(seen).toContain('workspace/markdown/markdown_loader.js');
    expect(seen).not.toContain('workspace/markdown/markdown.js');
  });

  it('renders only the latest text asked for a host, once the renderer is there', async () => {
    const { MarkdownView: lazyView } = await import('../../../web/src/workspace/markdown/markdown_loader.js');
    const first = lazyView(preview, '# First');
    const second = lazyView(preview, '# Second\n\n```toml\na = 1\n```\n\n```haskell\nmain = 1\n```');
    await Promise.all([first, second]);
    expect(preview.querySelectorAll('h1')).toHaveLength(1);
    expect(preview.querySelector('h1').textContent).toBe('Second');
    const [toml, haskell] = preview.querySelectorAll('pre.hljs > code');
    expect(toml.querySelector('span')).not.toBeNull(); // an alias of a loaded language
    expect(haskell.querySelector('span')).toBeNull(); // not among the loaded languages: plain
    expect(haskell.textContent).toBe('main = 1\n');
  });
});
