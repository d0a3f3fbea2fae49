import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, it, expect } from 'vitest';
import { PROVIDERS, provider, providerLabel, installHint, providerStyle } from '../../../web/src/kit/providers.js';

// One row per agent program as the command contract holds them: the core's contract test checks
// the same rows against its own table and provider_specs.
const contractFile = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'fixtures', 'commands', 'page_commands.json');
const contractRows = JSON.parse(fs.readFileSync(contractFile, 'utf8')).providers;
const coreProviders = contractRows.map((row) => row.id);

describe('the provider table', () => {
  it('holds exactly the providers the core has forms for, each once, in the launchers order', () => {
    const ids = PROVIDERS.map((p) => p.id);
    expect([...ids].sort()).toEqual([...coreProviders].sort());
    expect(ids).toEqual(['claude', 'codex', 'opencode', 'vibe', 'gemini']);
  });

  it('labels every launcher as its row of the command contract does', () => {
    for (const row of contractRows) expect(provider(row.id)?.label).toBe(row.launcher);
  });

  it('gives every row a label, an install command and two colours', () => {
    for (const p of PROVIDERS) {
      expect(Object.keys(p)).toEqual(['id', 'label', 'install', 'colour', 'edge']);
      expect(p.label).not.toBe('');
      expect(p.install).toMatch(/ install /);
      expect(p.colour).toMatch(/^#[0-9a-f]{6}$/);
      expect(p.edge).toMatch(/^#[0-9a-f]{6}$/);
    }
  });

  it('cannot be changed by a caller', () => {
    expect(() => { PROVIDERS[0].label = 'x'; }).toThrow();
    expect(() => { PROVIDERS.push(PROVIDERS[0]); }).toThrow();
  });

  it.each([
    ['claude', 'Claude Code', 'npm install -g @anthropic-ai/claude-code'],
    ['codex', 'Codex', 'npm install -g @openai/codex'],
    ['opencode', 'OpenCode', 'npm install -g opencode-ai'],
    ['vibe', 'Mistral Vibe', 'uv tool install mistral-vibe'],
    ['gemini', 'Gemini', 'npm install -g @google/gemini-cli'],
    ['constructor', 'constructor', ''],
  ])('%s is labelled %s and installed with %j', (id, label, hint) => {
    expect(providerLabel(id)).toBe(label);
    expect(installHint(id)).toBe(hint);
  });

  it.each([
    ['claude', ' style="--provider:#d97757;--provider-edge:#5a3f37"'],
    ['gemini', ' style="--provider:#4285f4;--provider-edge:#2f4a6a"'],
    ['"><img src=x onerror=alert(1)>', ''],
    ['toString', ''],
    [undefined, ''],
  ])('%j is coloured with %j', (id, style) => {
    expect(providerStyle(id)).toBe(style);
  });

  it('knows no provider outside the table', () => {
    expect(provider('claude')).toBe(PROVIDERS[0]);
    expect(provider('__proto__')).toBeNull();
    expect(providerLabel(null)).toBe('');
  });
});
