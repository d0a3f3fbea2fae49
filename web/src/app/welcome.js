// The welcome screen shown while no project is open: the three opening actions, the WSL
// distributions and the recent workspaces.
import { ApiClient } from '../kit/core.js';
import { escapeHtml } from '../kit/html.js';
import { parentDir } from '../kit/paths.js';
import { openLocalFolder, openWslFolder, cloneRepository } from '../kit/openers.js';
import './welcome.css';

// The program's mark, as its icon draws it (scripts/make_icons.py, in a 76 px square): a white V
// over the rounded square, with the teal prompt bar under it.
const LOGO =
  '<svg class="welcome-logo" width="76" height="76" viewBox="0 0 76 76" aria-hidden="true">' +
  '<defs><linearGradient id="welcome-logo-grad" x1="0" y1="0" x2="1" y2="1">' +
  '<stop offset="0" stop-color="#1a8fd6"/><stop offset="1" stop-color="#0e639c"/>' +
  '</linearGradient></defs>' +
  '<rect x="3" y="3" width="70" height="70" rx="16.7" fill="url(#welcome-logo-grad)"/>' +
  '<path class="welcome-logo-mark" d="M21.3 18.2 L38 48.6 L54.7 18.2" fill="none" stroke="#f4f7fa" ' +
  'stroke-width="9.1" stroke-linecap="round" stroke-linejoin="round"/>' +
  '<path d="M31.2 59.3 L44.8 59.3" stroke="#4ec9b0" stroke-width="5.3" stroke-linecap="round"/></svg>';

export function recentRow(workspace, index) {
  const wsl =
    workspace.target?.kind === 'wsl'
      ? `<span class="recent-wsl wsl-badge" title="${escapeHtml(`WSL : ${workspace.target.distro}`)}">` +
        `${escapeHtml(`🐧 ${workspace.target.distro}`)}</span>`
      : '';
  return (
    `<div class="recent-row" data-idx="${index}" title="${escapeHtml(workspace.path)}">` +
    '<div class="recent-main">' +
    `<span class="recent-name">${escapeHtml(workspace.name ?? '')}${wsl}</span>` +
    `<span class="recent-path">${escapeHtml(parentDir(workspace.path))}</span>` +
    '</div>' +
    '<span class="recent-remove" title="Retirer de la liste">✕</span>' +
    '</div>'
  );
}

async function loadList(call, label) {
  try {
    const list = await call();
    return Array.isArray(list) ? list : [];
  } catch (err) {
    console.error(label, err);
    return [];
  }
}

export async function WelcomeScreen(host, { onOpenWorkspace, onSkip }) {
  const recents = await loadList(() => ApiClient.listRecentWorkspaces(), 'listRecentWorkspaces');
  const distros = await loadList(() => ApiClient.wslListDistros(), 'wslListDistros');
  const hasWsl = distros.length > 0;

  const chips = distros
    .map(
      (name) =>
        `<button class="wsl-chip" data-distro="${escapeHtml(name)}" ` +
        `title="${escapeHtml(`Ouvrir un dossier dans ${name}`)}">${escapeHtml(`🐧 ${name}`)}</button>`,
    )
    .join('');
  const list =
    recents.length === 0
      ? '<div class="recents-empty">Aucun projet récent. Ouvre un dossier pour commencer.</div>'
      : recents.map((r, i) => recentRow(r, i)).join('');

  host.innerHTML =
    '<div class="welcome"><div class="welcome-inner">' +
    LOGO +
    '<h1 class="welcome-title">Varnolt <span class="welcome-title-accent">IDE</span></h1>' +
    '<p class="welcome-sub">Léger · multi-agents · sessions persistantes</p>' +
    '<div class="welcome-actions">' +
    '<button id="btn-open" class="btn btn-primary">📂 Open Folder</button>' +
    '<button id="btn-clone" class="btn btn-secondary">⧉ Clone Repository</button>' +
    (hasWsl ? '<button id="btn-wsl" class="btn btn-secondary">🐧 Ouvrir un dossier WSL</button>' : '') +
    '</div>' +
    (hasWsl
      ? '<div class="wsl-distros"><div class="wsl-distros-head">Distributions WSL</div>' +
        `<div class="wsl-distros-list">${chips}</div></div>`
      : '') +
    '<div class="recents"><div class="recents-head">Workspaces</div>' +
    `<div id="recents-list" class="recents-list">${list}</div></div>` +
    '<button id="btn-skip" class="welcome-skip" title="Entrer dans l\'IDE sans ouvrir de projet">' +
    'Passer cette étape →</button>' +
    '</div></div>';

  const opened = (folder) => {
    if (folder) onOpenWorkspace(folder.path, folder.target);
  };
  host.querySelector('#btn-skip').addEventListener('click', () => onSkip());
  host.querySelector('#btn-open').addEventListener('click', async () => opened(await openLocalFolder()));
  const clone = host.querySelector('#btn-clone');
  clone.addEventListener('click', async () => {
    clone.disabled = true;
    let folder = null;
    try {
      folder = await cloneRepository();
    } finally {
      clone.disabled = false;
    }
    opened(folder);
  });
  host.querySelector('#btn-wsl')?.addEventListener('click', async () => opened(await openWslFolder()));
  for (const chip of host.querySelectorAll('.wsl-chip')) {
    chip.addEventListener('click', async () => opened(await openWslFolder(chip.dataset.distro)));
  }
  host.querySelector('#recents-list').addEventListener('click', (e) => {
    const row = e.target.closest('.recent-row');
    if (!row) return;
    const entry = recents[Number(row.dataset.idx)];
    if (!entry) return;
    if (e.target.classList.contains('recent-remove')) {
      e.stopPropagation();
      ApiClient.removeRecentWorkspace(entry.path, entry.target).then(
        () => row.remove(),
        (err) => console.error('removeRecentWorkspace', err),
      );
      return;
    }
    ApiClient.addRecentWorkspace(entry.path, entry.target).catch((err) =>
      console.error('addRecentWorkspace', err),
    );
    onOpenWorkspace(entry.path, entry.target);
  });
}
