import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest';
import { AgentSettingsDialog } from '../../../web/src/terminals/agent_settings.js';
import { defaultMcSettings } from '../../../web/src/kit/core.js';
import { installFakeHost, settle } from '../support/fake_host.js';

// Two small forms in the shape provider_specs serves.
const field = (f) => ({ flag: '', emit: 'space', placeholder: '', options: [], onArgs: [], onEnv: null, dangerous: false, help: '', ...f });
const SPECS = [
  {
    provider: 'claude',
    label: 'Claude',
    fields: [
      field({ key: 'model', label: 'Modèle', kind: 'text', flag: '--model', placeholder: 'ex : "opus"', help: 'Vide = <défaut>' }),
      field({
        key: 'permissionMode', label: 'Mode de permission', kind: 'enum', flag: '--permission-mode', dangerous: true,
        options: [{ value: 'plan', label: 'plan', dangerous: false }, { value: 'auto', label: 'auto', dangerous: true }],
      }),
      field({ key: 'addDir', label: 'Dossiers', kind: 'list', flag: '--add-dir', emit: 'repeat' }),
      field({ key: 'dangerous', label: 'Ignorer toutes les permissions (dangereux)', kind: 'toggle', dangerous: true }),
      field({ key: 'extraArgs', label: 'Arguments additionnels', kind: 'args' }),
      field({ key: 'env', label: "Variables d'environnement", kind: 'keyval' }),
    ],
  },
  { provider: 'codex', label: 'Codex', fields: [field({ key: 'model', label: 'Modèle', kind: 'text', flag: '--model' })] },
];

let host;
let stored;

beforeEach(() => {
  document.body.innerHTML = '';
  stored = {
    schema_version: 0,
    providers: {
      claude: { model: '  opus ', permissionMode: 'weird', addDir: ['/a', '/b'], env: { A: '1' }, extraArgs: '\n--x "y"</textarea><b>', hidden: 5 },
      gone: { model: 'x' },
    },
    mc: { ...defaultMcSettings(), auto_level: 'broad' },
  };
  host = installFakeHost({
    provider_specs: () => SPECS,
    get_settings: () => JSON.parse(JSON.stringify(stored)),
    save_settings: ({ settings }) => {
      stored = settings;
      return null;
    },
  });
});

afterEach(() => vi.restoreAllMocks());

async function open() {
  const closed = AgentSettingsDialog();
  await settle();
  const q = (s) => document.querySelector(`.settings-modal ${s}`);
  return {
    closed,
    q,
    input: (key) => q(`[data-key="${key}"]`),
    edit(key, value) {
      const el = q(`[data-key="${key}"]`);
      if (el.type === 'checkbox') el.checked = value;
      else el.value = value;
      el.dispatchEvent(new Event('input', { bubbles: true }));
    },
    tab: (provider) => q(`.settings-tab[data-provider="${provider}"]`).click(),
    click: (act) => q(`[data-act="${act}"]`).click(),
  };
}

const savedCalls = () => host.callsOf('save_settings').map((c) => c.args.settings);

describe('AgentSettingsDialog', () => {
  it('shows stored values as they are, with the marks of dangerous fields and choices', async () => {
    const d = await open();
    expect([...document.querySelectorAll('.settings-tab')].map((t) => [t.textContent, t.className])).toEqual([
      ['Claude', 'settings-tab prov-claude active'],
      ['Codex', 'settings-tab prov-codex'],
    ]);
    expect(d.input('model').value).toBe('  opus ');
    expect(d.input('model').placeholder).toBe('ex : "opus"');
    expect(d.input('addDir').value).toBe('/a\n/b');
    expect(d.input('env').value).toBe(''); // an object is not text
    expect(d.input('extraArgs').value).toBe('\n--x "y"</textarea><b>');
    expect(document.querySelector('.settings-form b')).toBeNull();
    expect(d.input('permissionMode').value).toBe('');
    expect([...d.input('permissionMode').options].map((o) => o.textContent)).toEqual(['— défaut —', 'plan', 'auto ⚠']);
    const labels = [...document.querySelectorAll('.field-label')].map((l) => l.textContent);
    expect(labels).toContain('Mode de permission ⚠');
    expect(labels).toContain('Ignorer toutes les permissions (dangereux) ⚠');
    expect(document.querySelectorAll('.field-danger').length).toBe(2);
    expect(document.querySelector('.field-help').textContent).toBe('Vide = <défaut>');
  });

  it('saves unedited values in their stored form and edited ones as their input gives them', async () => {
    const d = await open();
    d.edit('addDir', ' /c \n');
    d.edit('dangerous', true);
    d.tab('codex');
    d.edit('model', 'o3 ');
    d.tab('claude');
    expect(d.input('addDir').value).toBe(' /c \n'); // edits survive switching tabs
    d.click('save');
    await d.closed;
    expect(savedCalls()).toEqual([
      {
        schema_version: 1,
        providers: {
          claude: { model: '  opus ', permissionMode: 'weird', addDir: ' /c \n', env: { A: '1' }, extraArgs: '\n--x "y"</textarea><b>', hidden: 5, dangerous: true },
          codex: { model: 'o3 ' },
        },
        mc: stored.mc,
      },
    ]);
    expect(document.querySelector('.modal-overlay')).toBeNull();
  });

  it('"— défaut —" stores the empty text', async () => {
    const d = await open();
    d.edit('permissionMode', 'auto');
    d.edit('permissionMode', '');
    d.click('save');
    await d.closed;
    expect(savedCalls()[0].providers.claude.permissionMode).toBe('');
  });

  it('keeps mission-control settings changed while it was open', async () => {
    const d = await open();
    stored.mc.kill_switch = true;
    stored.mc.auto_level = 'human';
    d.edit('model', 'sonnet');
    d.click('save');
    await d.closed;
    expect(savedCalls()[0].mc).toMatchObject({ kill_switch: true, auto_level: 'human' });
    expect(savedCalls()[0].providers.claude.model).toBe('sonnet');
  });

  it.each([
    ['Annuler', (d) => d.click('cancel')],
    ['a press on the backdrop', () => document.querySelector('.modal-overlay').dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))],
    ['Escape in a field', (d) => d.input('model').dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }))],
  ])('%s drops the edits', async (_name, close) => {
    const d = await open();
    d.edit('model', 'x');
    close(d);
    await d.closed;
    expect(savedCalls()).toEqual([]);
    expect(document.querySelector('.modal-overlay')).toBeNull();
  });

  it('takes the keyboard in its first field, and opening it again while it is open gives the same dialog', async () => {
    const first = AgentSettingsDialog();
    const second = AgentSettingsDialog(); // a second click while the forms load
    await settle();
    expect(second).toBe(first);
    expect(document.querySelectorAll('.settings-modal').length).toBe(1);
    expect(document.activeElement).toBe(document.querySelector('.settings-modal [data-key="model"]'));
    expect(AgentSettingsDialog()).toBe(first);
    document.querySelector('.settings-modal [data-act="cancel"]').click();
    await first;
    const again = AgentSettingsDialog();
    expect(again).not.toBe(first);
    await settle();
    expect(document.querySelectorAll('.settings-modal').length).toBe(1);
    document.querySelector('.settings-modal [data-act="cancel"]').click();
    await again;
  });

  it('after a failed load it offers no option and saves nothing', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    host.handlers.get_settings = () => {
      throw 'settings.json illisible';
    };
    const d = await open();
    expect(error).toHaveBeenCalledWith('loadSettings', 'settings.json illisible');
    expect(document.querySelector('.settings-form').textContent).toBe('Aucune option.');
    expect(document.querySelectorAll('.settings-tab').length).toBe(0);
    d.click('save');
    await d.closed;
    expect(savedCalls()).toEqual([]);
  });

  it('a failed save says why and keeps the dialog open with what was typed; saving again closes it', async () => {
    host.handlers.save_settings = () => {
      throw 'No space left on device';
    };
    const d = await open();
    const error = d.q('.settings-error');
    expect(error.hidden).toBe(true);
    d.edit('model', 'sonnet');
    d.click('save');
    await settle();
    expect([error.hidden, error.textContent]).toEqual([
      false,
      "Les paramètres n'ont pas été enregistrés : No space left on device",
    ]);
    expect(d.input('model').value).toBe('sonnet');
    expect(document.querySelector('.modal-overlay')).not.toBeNull();

    host.handlers.save_settings = ({ settings }) => {
      stored = settings;
      return null;
    };
    d.click('save');
    await d.closed;
    expect(stored.providers.claude.model).toBe('sonnet');
    expect(document.querySelector('.modal-overlay')).toBeNull();
  });
});
