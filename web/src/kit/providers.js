// The agent programs the page can launch, one row each: the id the core knows it by, the label
// the page shows, the command that installs it, and its colour (text and dot) with the darker
// edge of its launcher. Every list of providers on the page is this table, in this order; the
// core's provider_specs answers the same ids (tests/fixtures/commands/page_commands.json).
const row = (id, label, install, colour, edge) => Object.freeze({ id, label, install, colour, edge });

export const PROVIDERS = Object.freeze([
  row('claude', 'Claude Code', 'npm install -g @anthropic-ai/claude-code', '#d97757', '#5a3f37'),
  row('codex', 'Codex', 'npm install -g @openai/codex', '#10a37f', '#2f5a4f'),
  row('opencode', 'OpenCode', 'npm install -g opencode-ai', '#c586c0', '#5a4a5a'),
  row('vibe', 'Mistral Vibe', 'uv tool install mistral-vibe', '#ff7000', '#5a3e1f'),
  row('gemini', 'Gemini', 'npm install -g @google/gemini-cli', '#4285f4', '#2f4a6a'),
]);

const byId = new Map(PROVIDERS.map((p) => [p.id, p]));

// The row of `id`, or null for a provider the page does not know.
export function provider(id) {
  return byId.get(id) ?? null;
}

// The label of `id`; an unknown provider is shown by its id.
export function providerLabel(id) {
  return byId.get(id)?.label ?? String(id ?? '');
}

export function installHint(id) {
  return byId.get(id)?.install ?? '';
}

// The style attribute (with its leading space) that gives an element the provider's colours as
// the custom properties --provider and --provider-edge, which the stylesheets read; nothing for
// an unknown provider, which keeps the stylesheet's neutral colour.
export function providerStyle(id) {
  const p = byId.get(id);
  return p ? ` style="--provider:${p.colour};--provider-edge:${p.edge}"` : '';
}
