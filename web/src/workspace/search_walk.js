// The explorer's name search: a breadth-first walk of the folders below a root, the noisy
// folders (dependencies, build outputs, the repository's store) left out, that stops at
// SEARCH_CAP names found.
export const NOISY_DIRS = new Set(['node_modules', '.git', 'target', 'dist']);
export const SEARCH_CAP = 500;

// What identifies a folder's content for the cycle guard: names and kinds in order.
function listingSignature(entries) {
  return JSON.stringify(entries.map((e) => [e.name, e.is_dir]));
}

// The entries whose name holds needle (lower case), in walk order; null once stillWanted()
// turns false (a newer search or the tree replaced it). readDir(path) lists a folder; a folder
// that cannot be listed is skipped.
export async function searchNames(root, needle, readDir, stillWanted) {
  const found = [];
  // Folders are walked once each: a folder whose listing repeats one of its own ancestors'
  // is a link back up the tree (its content was already searched), so it is not entered.
  const queue = [{ path: root, ancestors: [] }];
  while (queue.length > 0 && found.length < SEARCH_CAP) {
    if (!stillWanted()) return null;
    const folder = queue.shift();
    let entries;
    try {
      entries = await readDir(folder.path);
    } catch {
      continue;
    }
    if (!stillWanted()) return null;
    const signature = listingSignature(entries);
    if (folder.ancestors.includes(signature)) continue;
    const ancestors = [...folder.ancestors, signature];
    for (const entry of entries) {
      if (entry.name.toLowerCase().includes(needle)) {
        found.push(entry);
        if (found.length >= SEARCH_CAP) break;
      }
      if (entry.is_dir && !NOISY_DIRS.has(entry.name)) queue.push({ path: entry.path, ancestors });
    }
  }
  return stillWanted() ? found : null;
}
