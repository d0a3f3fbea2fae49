// Text made safe to put in markup, inside an element or a quoted attribute.
export function escapeHtml(text) {
  if (typeof text !== 'string') throw new TypeError('escapeHtml expects text');
  return text
    .replaceAll('&', '&amp;')
    .replaceAll('<', '&lt;')
    .replaceAll('>', '&gt;')
    .replaceAll('"', '&quot;');
}
