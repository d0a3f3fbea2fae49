// The file explorer of one workspace: a folder tree that lists folders when first opened, a
// breadth-first name search below the root, and the context-menu actions on entries.
import { ApiClient, LOCAL_TARGET, escapeHtml } from './api.js';
import { promptDialog, confirmDialog, contextMenu } from './dialogs.js';
import { joinPath, dirName, relativePath } from './paths.js';

export const NOISY_DIRS = new Set(['node_modules', '.git', 'target', 'dist']);
export const SEARCH_DELAY_MS = 180;
export const SEARCH_CAP = 500;
const FIRST_SLICE = 150;
const SLICE = 150;

function stripTrailing(path) {
  return path.replace(/\/+$/, '');
}

function showError(err) {
  return confirmDialog({ title: 'Erreur', message: String(err ?? ''), okLabel: 'OK' });
}

// What identifies a folder's content for the search's cycle guard: names and kinds in order.
function listingSignature(entries) {
  return JSON.stringify(entries.map((e) => [e.name, e.is_dir]));
}

function folderItem(entry) {
  const noisy = NOISY_DIRS.has(entry.name) ? ' tree-noisy' : '';
  return (
    `<li class="tree-item${noisy}">` +
    `<div class="tree-row" data-path="${escapeHtml(entry.path)}">` +
    '<span class="tree-tw">▸</span><span class="tree-ico">📁</span>' +
    `<span class="tree-label">${escapeHtml(entry.name)}</span></div>` +
    '<ul class="tree-children" hidden></ul></li>'
  );
}

function fileItem(entry) {
  return (
    '<li class="tree-item">' +
    `<div class="tree-row tree-file" data-path="${escapeHtml(entry.path)}">` +
    '<span class="tree-tw"></span><span class="tree-ico">📄</span>' +
    `<span class="tree-label">${escapeHtml(entry.name)}</span></div></li>`
  );
}

function highlighted(name, needle) {
  const at = name.toLowerCase().indexOf(needle);
  if (at < 0 || needle === '') return escapeHtml(name);
  return (
    escapeHtml(name.slice(0, at)) +
    `<mark>${escapeHtml(name.slice(at, at + needle.length))}</mark>` +
    escapeHtml(name.slice(at + needle.length))
  );
}

// `onRenamed` (from, to) and `onTrashed` (path) tell the host of a rename or a trash done here.
export function FileExplorer(
  host,
  root,
  { target = LOCAL_TARGET, onOpenFile = () => {}, onRenamed = () => {}, onTrashed = () => {} } = {},
) {
  const tgt = target ?? LOCAL_TARGET;
  const expanded = new Set();
  let currentFolder = root;
  let generation = 0;
  let searchTimer = null;
  // Row element -> its entry, and folder item -> whether its children were listed.
  const rowEntry = new WeakMap();
  const loadedItems = new WeakSet();
  // The latest load of each list: an older listing that answers late is dropped.
  const listLoads = new WeakMap();

  host.innerHTML =
    '<div class="tree-search"><input type="search" class="tree-search-input" ' +
    'placeholder="Rechercher des fichiers…" spellcheck="false"></div>' +
    '<ul class="tree-root"></ul><ul class="tree-root tree-results" hidden></ul>';
  const searchInput = host.querySelector('.tree-search-input');
  const treeList = host.querySelector('.tree-root:not(.tree-results)');
  const resultsList = host.querySelector('.tree-results');

  async function loadInto(list, folder) {
    const token = {};
    listLoads.set(list, token);
    list.innerHTML = '<li class="tree-loading muted">…</li>';
    let entries;
    try {
      entries = await ApiClient.readDir(folder, tgt);
    } catch (err) {
      if (listLoads.get(list) !== token) return;
      list.innerHTML = `<li class="tree-error">${escapeHtml(String(err ?? ''))}</li>`;
      return;
    }
    if (listLoads.get(list) !== token) return; // a newer load of this list took over
    list.innerHTML = '';
    // A large folder is appended in slices, one task each, so that the page stays responsive.
    let next = 0;
    const appendSlice = () => {
      if (listLoads.get(list) !== token) return;
      const end = Math.min(entries.length, next + (next === 0 ? FIRST_SLICE : SLICE));
      const holder = document.createElement('ul');
      holder.innerHTML = entries
        .slice(next, end)
        .map((e) => (e.is_dir ? folderItem(e) : fileItem(e)))
        .join('');
      const items = [...holder.children];
      items.forEach((li, k) => rowEntry.set(li.firstElementChild, entries[next + k]));
      list.append(...items);
      items.forEach((li, k) => {
        const entry = entries[next + k];
        if (entry.is_dir && expanded.has(entry.path)) openFolder(li);
      });
      next = end;
      if (next < entries.length) {
        // Lay the slice out now, in this task, rather than all slices at once at the next frame.
        void list.offsetHeight;
        setTimeout(appendSlice, 0);
      }
    };
    appendSlice();
  }

  function openFolder(li) {
    const row = li.firstElementChild;
    const entry = rowEntry.get(row);
    const children = li.querySelector(':scope > .tree-children');
    if (!loadedItems.has(li)) {
      loadedItems.add(li);
      loadInto(children, entry.path);
    }
    children.hidden = false;
    row.querySelector('.tree-tw').textContent = '▾';
    expanded.add(entry.path);
  }

  function closeFolder(li) {
    const row = li.firstElementChild;
    li.querySelector(':scope > .tree-children').hidden = true;
    row.querySelector('.tree-tw').textContent = '▸';
    expanded.delete(rowEntry.get(row).path);
  }

  function setActiveRow(row) {
    for (const r of host.querySelectorAll('.tree-row.active')) r.classList.remove('active');
    row.classList.add('active');
  }

  function refresh() {
    return loadInto(treeList, root);
  }

  function showTree() {
    resultsList.innerHTML = '';
    resultsList.hidden = true;
    treeList.hidden = false;
  }

  function cancelPending() {
    if (searchTimer !== null) clearTimeout(searchTimer);
    searchTimer = null;
  }

  async function createIn(folder, kind) {
    const isFile = kind === 'file';
    const name = await promptDialog({
      title: isFile ? 'Nouveau fichier' : 'Nouveau dossier',
      placeholder: isFile ? 'nom.ext' : 'nom',
      okLabel: 'Créer',
    });
    if (!name) return;
    const path = joinPath(folder, name);
    try {
      if (isFile) await ApiClient.createFile(path, tgt);
      else await ApiClient.createDir(path, tgt);
    } catch (err) {
      await showError(err);
      return;
    }
    expanded.add(folder);
    refresh();
  }

  async function rename(entry) {
    const name = await promptDialog({ title: 'Renommer', value: entry.name, okLabel: 'Renommer' });
    if (!name || name === entry.name) return;
    const renamed = joinPath(dirName(entry.path), name);
    try {
      await ApiClient.renamePath(entry.path, renamed, tgt);
    } catch (err) {
      await showError(err);
      return;
    }
    onRenamed(entry.path, renamed);
    refresh();
  }

  async function remove(entry) {
    const ok = await confirmDialog({
      title: `Supprimer « ${entry.name} » ?`,
      message: "L'élément sera envoyé à la corbeille.",
      okLabel: 'Supprimer',
      danger: true,
    });
    if (!ok) return;
    try {
      await ApiClient.trashPath(entry.path, tgt);
    } catch (err) {
      await showError(err);
      return;
    }
    expanded.delete(entry.path);
    onTrashed(entry.path);
    refresh();
  }

  function guarded(call) {
    return () => call().catch(showError);
  }

  function pathEntries(entry) {
    return [
      { label: "Révéler dans l'explorateur", action: guarded(() => ApiClient.revealInExplorer(entry.path)) },
      { label: 'Copier le chemin', action: guarded(() => ApiClient.clipboardSetText(entry.path)) },
      {
        label: 'Copier le chemin relatif',
        action: guarded(() => ApiClient.clipboardSetText(relativePath(root, entry.path))),
      },
    ];
  }

  function menuFor(entry, inResults) {
    if (inResults) return pathEntries(entry);
    const common = [
      { label: 'Renommer', action: () => rename(entry) },
      { label: 'Supprimer', danger: true, action: () => remove(entry) },
      { separator: true },
      ...pathEntries(entry),
    ];
    if (!entry.is_dir) return common;
    return [
      { label: 'Nouveau fichier', action: () => createIn(entry.path, 'file') },
      { label: 'Nouveau dossier', action: () => createIn(entry.path, 'dir') },
      ...common,
    ];
  }

  function revealInTree(path) {
    const rootKey = stripTrailing(root);
    let p = stripTrailing(path);
    for (let added = 0; added < 100; added++) {
      if (p === rootKey) break;
      expanded.add(p);
      const up = dirName(p);
      if (up === p) break;
      p = up;
    }
    searchInput.value = '';
    cancelPending();
    generation += 1;
    showTree();
    refresh();
  }

  async function runSearch(text) {
    generation += 1;
    const g = generation;
    const needle = text.toLowerCase();
    treeList.hidden = true;
    resultsList.hidden = false;
    resultsList.innerHTML = '<li class="tree-loading muted">Recherche…</li>';
    const results = [];
    // Folders are walked once each: a folder whose listing repeats one of its own ancestors'
    // is a link back up the tree (its content was already searched), so it is not entered.
    const queue = [{ path: root, ancestors: [] }];
    while (queue.length > 0 && results.length < SEARCH_CAP) {
      if (generation !== g) return;
      const folder = queue.shift();
      let entries;
      try {
        entries = await ApiClient.readDir(folder.path, tgt);
      } catch {
        continue;
      }
      if (generation !== g) return;
      const signature = listingSignature(entries);
      if (folder.ancestors.includes(signature)) continue;
      const ancestors = [...folder.ancestors, signature];
      for (const entry of entries) {
        if (entry.name.toLowerCase().includes(needle)) {
          results.push(entry);
          if (results.length >= SEARCH_CAP) break;
        }
        if (entry.is_dir && !NOISY_DIRS.has(entry.name)) queue.push({ path: entry.path, ancestors });
      }
    }
    if (generation !== g) return;
    if (results.length === 0) {
      resultsList.innerHTML = '<li class="tree-empty muted">Aucun résultat</li>';
      return;
    }
    const cap =
      results.length >= SEARCH_CAP
        ? `<li class="tree-cap muted">Premiers ${results.length} résultats (affinez la recherche)</li>`
        : '';
    resultsList.innerHTML =
      cap +
      results
        .map((entry) => {
          const rel = relativePath(root, dirName(entry.path));
          const dir = rel ? `<span class="tree-result-dir muted">${escapeHtml(rel)}</span>` : '';
          return (
            '<li class="tree-item">' +
            `<div class="tree-row tree-result${entry.is_dir ? '' : ' tree-file'}" ` +
            `data-path="${escapeHtml(entry.path)}" title="${escapeHtml(entry.path)}">` +
            `<span class="tree-ico">${entry.is_dir ? '📁' : '📄'}</span>` +
            `<span class="tree-label">${highlighted(entry.name, needle)}</span>${dir}</div></li>`
          );
        })
        .join('');
    const rows = resultsList.querySelectorAll('.tree-result');
    rows.forEach((row, i) => rowEntry.set(row, results[i]));
  }

  searchInput.addEventListener('input', () => {
    const text = searchInput.value.trim();
    cancelPending();
    if (text === '') {
      generation += 1;
      showTree();
      return;
    }
    searchTimer = setTimeout(() => {
      searchTimer = null;
      runSearch(text);
    }, SEARCH_DELAY_MS);
  });
  searchInput.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape') return;
    searchInput.value = '';
    cancelPending();
    generation += 1;
    showTree();
  });

  host.addEventListener('click', (e) => {
    const row = e.target.closest('.tree-row');
    if (!row || !host.contains(row)) return;
    const entry = rowEntry.get(row);
    if (!entry) return;
    if (row.classList.contains('tree-result')) {
      if (entry.is_dir) revealInTree(entry.path);
      else {
        currentFolder = dirName(entry.path);
        onOpenFile(entry.path);
      }
      return;
    }
    setActiveRow(row);
    if (entry.is_dir) {
      currentFolder = entry.path;
      const li = row.parentElement;
      if (li.querySelector(':scope > .tree-children').hidden) openFolder(li);
      else closeFolder(li);
    } else {
      currentFolder = dirName(entry.path);
      onOpenFile(entry.path);
    }
  });
  host.addEventListener('contextmenu', (e) => {
    const row = e.target.closest('.tree-row');
    const entry = row && rowEntry.get(row);
    if (!entry) return;
    e.preventDefault();
    contextMenu(e.clientX, e.clientY, menuFor(entry, row.classList.contains('tree-result')));
  });

  refresh();

  return {
    refresh,
    newFile: () => createIn(currentFolder, 'file'),
    newFolder: () => createIn(currentFolder, 'dir'),
    get currentFolder() {
      return currentFolder;
    },
  };
}
