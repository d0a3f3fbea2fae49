// The overlays of the mission-control page's dialogs: appended to the document body, closed by
// their own buttons, by a mouse press on the backdrop or by Escape (the page's key listener
// calls the overlay's `mcClose`), removed from the document when closed.

export function openModal(doc, innerHtml, { modalClass = 'modal' } = {}) {
  const overlay = doc.createElement('div');
  overlay.className = 'modal-overlay';
  overlay.innerHTML = `<div class="${modalClass}">${innerHtml}</div>`;
  doc.body.appendChild(overlay);
  const close = () => overlay.remove();
  overlay.mcClose = close;
  overlay.addEventListener('mousedown', (e) => {
    if (e.target === overlay) close();
  });
  return { overlay, close, $: (sel) => overlay.querySelector(sel) };
}

// A checkbox with its label and help, in the look of the option forms.
export function toggleMarkup({ id, checked, label, help = '', danger = false }) {
  const cls = danger ? 'field field-toggle field-danger' : 'field field-toggle';
  const helpHtml = help === '' ? '' : `<div class="field-help">${help}</div>`;
  return (
    `<label class="${cls}"><input type="checkbox" id="${id}"${checked ? ' checked' : ''}>` +
    `<span class="field-toggle-text"><span class="field-label">${label}</span>${helpHtml}</span></label>`
  );
}
