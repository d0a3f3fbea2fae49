// The modal "Paramètres des agents": one tab per provider option form, the stored option values of
// every provider edited in a working copy, saved into the settings file. Only `providers` is this
// dialog's: the save re-reads the settings so that mission control's own settings, which may have
// changed while the dialog was open (kill switch, level), are written back as they now stand.
import { ApiClient, defaultMcSettings } from '../kit/core.js';
import { escapeHtml } from '../kit/html.js';
import { modalOverlay } from '../kit/dialogs.js';
import './agent_settings.css';

const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// Each form's provider gets a shallow copy of its stored values: arrays and objects stay as
// stored until their input is edited.
export function workingCopy(specs, settings) {
  const stored = isPlainObject(settings?.providers) ? settings.providers : {};
  const copy = {};
  for (const spec of specs) {
    const values = stored[spec.provider];
    copy[spec.provider] = isPlainObject(values) ? { ...values } : {};
  }
  return copy;
}

// The record to save: the settings as they stand now, with the dialog's providers.
export function saveRecord(current, providers) {
  return {
    schema_version: current?.schema_version || 1,
    providers,
    mc: current?.mc,
  };
}

// What a multi-line or text input shows for a stored value.
export function inputText(field, value) {
  if (typeof value === 'string') return value;
  const multiLine = field.kind === 'list' || field.kind === 'args' || field.kind === 'keyval';
  if (multiLine && Array.isArray(value)) return value.join('\n');
  return '';
}

const mark = (dangerous) => (dangerous ? ' ⚠' : '');

function helpMarkup(field) {
  return field.help ? `<div class="field-help">${escapeHtml(field.help)}</div>` : '';
}

// One field's markup; text inputs and textareas get their text through the DOM afterwards.
export function fieldMarkup(field, value) {
  const key = escapeHtml(field.key);
  const label = escapeHtml(field.label);
  const danger = field.dangerous ? ' field-danger' : '';
  switch (field.kind) {
    case 'toggle':
      return (
        `<label class="field field-toggle${danger}">` +
        `<input type="checkbox" data-key="${key}"${value === true ? ' checked' : ''}>` +
        `<span class="field-toggle-text"><span class="field-label">${label}${mark(field.dangerous)}</span>` +
        `${helpMarkup(field)}</span></label>`
      );
    case 'enum': {
      const options = (field.options ?? [])
        .map((o) => {
          const selected = typeof value === 'string' && value !== '' && o.value === value ? ' selected' : '';
          return `<option value="${escapeHtml(o.value)}"${selected}>${escapeHtml(o.label)}${mark(o.dangerous)}</option>`;
        })
        .join('');
      return (
        `<div class="field${danger}"><span class="field-label">${label}${mark(field.dangerous)}</span>` +
        `<select class="field-input" data-key="${key}"><option value="">— défaut —</option>${options}</select>` +
        `${helpMarkup(field)}</div>`
      );
    }
    case 'list':
    case 'args':
    case 'keyval':
      return (
        `<div class="field${danger}"><span class="field-label">${label}</span>` +
        `<textarea class="field-input field-textarea" rows="3" data-key="${key}" ` +
        `placeholder="${escapeHtml(field.placeholder ?? '')}" spellcheck="false"></textarea>` +
        `${helpMarkup(field)}</div>`
      );
    default:
      return (
        `<div class="field${danger}"><span class="field-label">${label}</span>` +
        `<input type="text" class="field-input" data-key="${key}" ` +
        `placeholder="${escapeHtml(field.placeholder ?? '')}" spellcheck="false">` +
        `${helpMarkup(field)}</div>`
      );
  }
}

function dialogMarkup(specs) {
  const tabs = specs
    .map((spec, i) => {
      const provider = escapeHtml(spec.provider);
      return (
        `<button class="settings-tab prov-${provider}${i === 0 ? ' active' : ''}" ` +
        `data-provider="${provider}">${escapeHtml(spec.label)}</button>`
      );
    })
    .join('');
  return (
    '<div class="settings-head"><div class="modal-title">Paramètres des agents</div>' +
    '<span class="settings-sub muted">Flags appliqués au démarrage de chaque session CLI</span></div>' +
    '<div class="settings-body">' +
    `<div class="settings-tabs" id="settings-tabs">${tabs}</div>` +
    '<div class="settings-form" id="settings-form"></div>' +
    '</div>' +
    '<div class="settings-error" hidden></div>' +
    '<div class="modal-actions">' +
    '<button class="btn btn-secondary" data-act="cancel">Annuler</button>' +
    '<button class="btn btn-primary" data-act="save">Enregistrer</button>' +
    '</div>'
  );
}

// Opens the dialog; resolves once it is closed, by "Enregistrer" or by cancelling (its button,
// Escape, a press outside). One dialog at a time: while it is loading or on screen, opening it
// again gives the same promise.
let opened = null; // { promise, overlay (null while loading) }

export function AgentSettingsDialog() {
  if (opened && (opened.overlay === null || opened.overlay.isConnected)) return opened.promise;
  const current = { overlay: null };
  current.promise = openDialog(current).finally(() => {
    if (opened === current) opened = null;
  });
  opened = current;
  return current.promise;
}

async function openDialog(shown) {
  let specs = [];
  let loaded = { schema_version: 1, providers: {}, mc: defaultMcSettings() };
  let loadFailed = false;
  try {
    const [forms, settings] = await Promise.all([ApiClient.providerSpecs(), ApiClient.getSettings()]);
    specs = Array.isArray(forms) ? forms : [];
    loaded = settings;
  } catch (err) {
    console.error('loadSettings', err);
    loadFailed = true;
  }
  const working = workingCopy(specs, loaded);
  let current = specs.length ? specs[0].provider : '';

  let dismiss = () => {};
  const overlay = modalOverlay(document, dialogMarkup(specs), {
    modalClass: 'modal settings-modal',
    onBackdrop: () => dismiss(),
  });
  shown.overlay = overlay;
  const tabBar = overlay.querySelector('.settings-tabs');
  const form = overlay.querySelector('.settings-form');

  function renderForm() {
    const spec = specs.find((s) => s.provider === current);
    if (!spec) {
      form.innerHTML = '<div class="muted">Aucune option.</div>';
      return;
    }
    const values = working[current] ?? {};
    form.innerHTML = spec.fields.map((f) => fieldMarkup(f, values[f.key])).join('');
    // Set through the DOM: markup would drop a leading line feed of a textarea's text.
    const inputs = form.querySelectorAll('textarea[data-key], input[type="text"][data-key]');
    for (const input of inputs) {
      const field = spec.fields.find((f) => f.key === input.dataset.key);
      input.value = inputText(field, values[field.key]);
    }
  }

  function onEdit(e) {
    const key = e.target?.dataset?.key;
    if (key === undefined || !form.contains(e.target)) return;
    const value = e.target.type === 'checkbox' ? e.target.checked : e.target.value;
    if (!working[current]) working[current] = {};
    working[current][key] = value;
  }
  form.addEventListener('input', onEdit);
  form.addEventListener('change', onEdit);

  tabBar.addEventListener('click', (e) => {
    const tab = e.target.closest('.settings-tab');
    if (!tab) return;
    current = tab.dataset.provider;
    for (const t of tabBar.querySelectorAll('.settings-tab')) t.classList.toggle('active', t === tab);
    renderForm();
  });

  renderForm();

  return new Promise((resolve) => {
    let closed = false;
    let saving = false;
    const close = () => {
      if (closed) return;
      closed = true;
      overlay.remove();
      resolve();
    };
    dismiss = () => {
      if (!saving) close();
    };
    // The dialog takes the keyboard; Escape cancels.
    overlay.addEventListener('keydown', (e) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      if (!saving) close();
    });
    (form.querySelector('[data-key]') ?? overlay.querySelector('[data-act="cancel"]')).focus();
    overlay.querySelector('[data-act="cancel"]').addEventListener('click', () => {
      if (!saving) close();
    });
    overlay.querySelector('[data-act="save"]').addEventListener('click', async () => {
      if (saving || closed) return;
      saving = true;
      // After a failed load the dialog holds only defaults: writing them would erase the real
      // settings.
      if (!loadFailed) {
        try {
          const now = await ApiClient.getSettings();
          await ApiClient.saveSettings(saveRecord(now, working));
        } catch (err) {
          // The dialog stays open with what was typed, and says why it was not saved.
          const error = overlay.querySelector('.settings-error');
          error.textContent = `Les paramètres n'ont pas été enregistrés : ${String(err ?? '')}`;
          error.hidden = false;
          saving = false;
          return;
        }
      }
      close();
    });
  });
}
