// The three ways to open a folder as a project (native picker, WSL folder, git clone), shared by
// the welcome screen, the rail's add menu and mission control. Each yields {path, target} or null.
import { ApiClient, LOCAL_TARGET } from './core.js';
import { promptDialog, confirmDialog, pickDialog } from './dialogs.js';

export const NEW_PATH = '\0new';

export function pickFolder(title) {
  return ApiClient.openDialog({ directory: true, multiple: false, title });
}

export function touchRecent(path, target) {
  ApiClient.addRecentWorkspace(path, target).catch((err) =>
    console.error('addRecentWorkspace', err),
  );
}

export async function openLocalFolder() {
  let path;
  try {
    path = await pickFolder('Ouvrir un dossier');
  } catch (err) {
    console.error('openDialog', err);
    return null;
  }
  if (typeof path !== 'string') return null;
  touchRecent(path, LOCAL_TARGET);
  return { path, target: LOCAL_TARGET };
}

export async function cloneRepository() {
  const url = await promptDialog({
    title: 'Cloner un dépôt git',
    placeholder: 'https://github.com/user/repo.git',
    okLabel: 'Suivant',
  });
  if (!url) return null;
  let dest;
  try {
    dest = await pickFolder('Dossier de destination');
  } catch (err) {
    console.error('openDialog', err);
    return null;
  }
  if (typeof dest !== 'string') return null;
  try {
    const path = await ApiClient.cloneRepo(url, dest);
    touchRecent(path, LOCAL_TARGET);
    return { path, target: LOCAL_TARGET };
  } catch (err) {
    await confirmDialog({ title: 'Échec du clonage', message: String(err ?? ''), okLabel: 'OK' });
    return null;
  }
}

export async function recentWslPaths(distro) {
  try {
    const recents = await ApiClient.listRecentWorkspaces();
    return recents
      .filter((r) => r.target?.kind === 'wsl' && r.target.distro === distro)
      .map((r) => r.path);
  } catch (err) {
    console.error('listRecentWorkspaces', err);
    return [];
  }
}

export async function openWslFolder(preferred) {
  let distros = [];
  try {
    distros = await ApiClient.wslListDistros();
  } catch (err) {
    console.error('wslListDistros', err);
  }
  if (!Array.isArray(distros) || distros.length === 0) {
    await confirmDialog({
      title: 'WSL non détecté',
      message:
        'Aucune distribution WSL disponible. Installe WSL2 puis une distribution (ex. Ubuntu).',
      okLabel: 'OK',
    });
    return null;
  }
  let distro;
  if (preferred && distros.includes(preferred)) distro = preferred;
  else if (distros.length === 1) distro = distros[0];
  else {
    distro = await pickDialog({
      title: 'Choisir une distribution WSL',
      items: distros.map((name) => ({ label: name, value: name })),
    });
    if (distro === null || distro === undefined) return null;
  }
  const target = { kind: 'wsl', distro };
  const recents = await recentWslPaths(distro);
  let path = null;
  if (recents.length > 0) {
    const picked = await pickDialog({
      title: `Projets récents dans ${distro}`,
      items: [
        ...recents.map((p) => ({ label: p, sub: distro, value: p })),
        { label: '✏️ Saisir un nouveau chemin…', value: NEW_PATH },
      ],
    });
    if (picked === null || picked === undefined) return null;
    if (picked !== NEW_PATH) path = picked;
  }
  if (path === null) {
    path = await promptDialog({
      title: `Dossier dans ${distro}`,
      placeholder: '/home/<user>/projet',
      value: recents[0] ?? '/home/',
      okLabel: 'Ouvrir',
    });
    if (!path) return null;
  }
  try {
    const unc = await ApiClient.wslToUnc(distro, path);
    await ApiClient.readDir(unc, LOCAL_TARGET);
  } catch (err) {
    await confirmDialog({
      title: 'Dossier introuvable',
      message: `Impossible d'ouvrir « ${path} » dans ${distro}.\n${String(err ?? '')}`,
      okLabel: 'OK',
    });
    return null;
  }
  touchRecent(path, target);
  return { path, target };
}
