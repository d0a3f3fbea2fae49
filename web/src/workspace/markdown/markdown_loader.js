// The markdown preview as the workspace view calls it, with the module that renders it
// (markdown-it, the sanitiser, the highlighter) loaded on the preview's first use rather than
// with the page: the page paints first. The promise settles once the text is in the host. The
// preview's stylesheet comes with the page, so that a preview never shows unstyled.
import './markdown.css';

let loading = null;
// The latest text asked for each host: a render that waited for the module and was overtaken
// by a newer one is dropped.
const latest = new WeakMap();

function loadRenderer() {
  loading ??= import('./markdown.js').catch((err) => {
    loading = null; // the next preview tries again
    throw err;
  });
  return loading;
}

export async function MarkdownView(host, text) {
  const ask = {};
  latest.set(host, ask);
  let view;
  try {
    ({ MarkdownView: view } = await loadRenderer());
  } catch (err) {
    console.error('markdown view', err);
    if (latest.get(host) !== ask) return;
    // Without the renderer the file is shown as plain text, never as markup.
    const pre = document.createElement('pre');
    pre.textContent = text;
    host.replaceChildren(pre);
    return;
  }
  if (latest.get(host) === ask) view(host, text);
}
