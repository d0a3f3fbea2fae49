// A checkbox with its label and help, in the look of the option forms.
export function toggleMarkup({ id, checked, label, help = '', danger = false }) {
  const cls = danger ? 'field field-toggle field-danger' : 'field field-toggle';
  const helpHtml = help === '' ? '' : `<div class="field-help">${help}</div>`;
  return (
    `<label class="${cls}"><input type="checkbox" id="${id}"${checked ? ' checked' : ''}>` +
    `<span class="field-toggle-text"><span class="field-label">${label}</span>${helpHtml}</span></label>`
  );
}
