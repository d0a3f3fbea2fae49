// Small pieces of markup the mission-control tabs share: a provider's dot and a checkbox with
// its label and help, in the look of the option forms.
import { providerStyle } from '../kit/providers.js';

// In the provider's colour; grey for a provider the page does not know.
export function providerDot(provider) {
  return `<span class="agent-tab-dot"${providerStyle(provider)}></span>`;
}

export function toggleMarkup({ id, checked, label, help = '', danger = false }) {
  const cls = danger ? 'field field-toggle field-danger' : 'field field-toggle';
  const helpHtml = help === '' ? '' : `<div class="field-help">${help}</div>`;
  return (
    `<label class="${cls}"><input type="checkbox" id="${id}"${checked ? ' checked' : ''}>` +
    `<span class="field-toggle-text"><span class="field-label">${label}</span>${helpHtml}</span></label>`
  );
}
