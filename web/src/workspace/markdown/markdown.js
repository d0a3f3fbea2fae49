// The markdown preview: markdown-it with fenced code coloured by highlight.js, sanitised once by
// DOMPurify. Files come from outside (a cloned README), so the preview keeps nothing that can run
// script or take over the page, never submits a form, and never navigates the web view: web links
// open outside through the core, "#" links scroll the preview, every other link does nothing.
// The page loads this module on the preview's first use (markdown_loader.js), with the
// highlighter's core and the languages of the editor's table plus the usual ones of a README.
import MarkdownIt from 'markdown-it';
import hljs from 'highlight.js/lib/core';
import bash from 'highlight.js/lib/languages/bash';
import c from 'highlight.js/lib/languages/c';
import cpp from 'highlight.js/lib/languages/cpp';
import csharp from 'highlight.js/lib/languages/csharp';
import css from 'highlight.js/lib/languages/css';
import diff from 'highlight.js/lib/languages/diff';
import dockerfile from 'highlight.js/lib/languages/dockerfile';
import go from 'highlight.js/lib/languages/go';
import ini from 'highlight.js/lib/languages/ini';
import java from 'highlight.js/lib/languages/java';
import javascript from 'highlight.js/lib/languages/javascript';
import json from 'highlight.js/lib/languages/json';
import less from 'highlight.js/lib/languages/less';
import makefile from 'highlight.js/lib/languages/makefile';
import markdown from 'highlight.js/lib/languages/markdown';
import plaintext from 'highlight.js/lib/languages/plaintext';
import powershell from 'highlight.js/lib/languages/powershell';
import python from 'highlight.js/lib/languages/python';
import rust from 'highlight.js/lib/languages/rust';
import scss from 'highlight.js/lib/languages/scss';
import shell from 'highlight.js/lib/languages/shell';
import sql from 'highlight.js/lib/languages/sql';
import typescript from 'highlight.js/lib/languages/typescript';
import xml from 'highlight.js/lib/languages/xml';
import yaml from 'highlight.js/lib/languages/yaml';
import 'highlight.js/styles/github-dark.css';
import DOMPurify from 'dompurify';
import { ApiClient } from '../../kit/core.js';
import { escapeHtml } from '../../kit/html.js';

// Each language brings its own aliases (js, ts, py, rs, sh, html, toml, yml, md, cs, ps1...).
const LANGUAGES = {
  bash, c, cpp, csharp, css, diff, dockerfile, go, ini, java, javascript, json, less, makefile, markdown,
  plaintext, powershell, python, rust, scss, shell, sql, typescript, xml, yaml,
};
for (const [name, language] of Object.entries(LANGUAGES)) hljs.registerLanguage(name, language);

export function highlightFence(code, lang) {
  if (lang && hljs.getLanguage(lang)) {
    try {
      const { value } = hljs.highlight(code, { language: lang, ignoreIllegals: true });
      return `<pre class="hljs"><code>${value}</code></pre>`;
    } catch {
      // falls through to the plain form
    }
  }
  return `<pre class="hljs"><code>${escapeHtml(code)}</code></pre>`;
}

export const markdownRenderer = new MarkdownIt({
  html: true,
  linkify: true,
  typographer: true,
  highlight: highlightFence,
});

// Beyond DOMPurify's own rules (scripts, handlers, javascript: addresses): frames, plug-ins and
// the elements that act on the whole document.
const FORBIDDEN_TAGS = [
  'script', 'iframe', 'frame', 'frameset', 'object', 'embed', 'applet', 'portal',
  'style', 'base', 'link', 'meta', 'noscript', 'template',
];

export function sanitizeToFragment(html) {
  return DOMPurify.sanitize(html, {
    FORBID_TAGS: FORBIDDEN_TAGS,
    FORBID_ATTR: ['formaction', 'action', 'srcdoc', 'ping'],
    RETURN_DOM_FRAGMENT: true,
  });
}

const WEB_LINK = /^https?:\/\//i;

function linkAddress(anchor) {
  return anchor.getAttribute('href') ?? anchor.getAttribute('xlink:href') ?? '';
}

function scrollToAnchor(body, name) {
  let id = name;
  try {
    id = decodeURIComponent(name);
  } catch {
    // keep the raw text
  }
  const found = [...body.querySelectorAll('[id], a[name]')].find(
    (el) => el.id === id || el.getAttribute('name') === id,
  );
  found?.scrollIntoView({ block: 'start' });
}

export function MarkdownView(host, text) {
  const body = document.createElement('div');
  body.className = 'md-body';
  if (DOMPurify.isSupported) {
    body.appendChild(sanitizeToFragment(markdownRenderer.render(text)));
  } else {
    // Without a working sanitiser the file is shown as plain text, never as markup.
    const pre = document.createElement('pre');
    pre.textContent = text;
    body.appendChild(pre);
  }
  host.replaceChildren(body);

  const onLink = (e) => {
    const anchor = e.target.closest?.('a, area');
    if (!anchor || !body.contains(anchor)) return;
    e.preventDefault();
    if (e.type !== 'click') return;
    const address = linkAddress(anchor);
    if (WEB_LINK.test(address)) {
      ApiClient.openExternal(address).catch(() => {});
    } else if (address.startsWith('#') && address.length > 1) {
      scrollToAnchor(body, address.slice(1));
    }
  };
  body.addEventListener('click', onLink);
  body.addEventListener('auxclick', onLink);
  body.addEventListener('submit', (e) => e.preventDefault(), true);
}
