// A small in-memory folder tree answering read_dir the way the core does (folders first, then
// by lower-cased name), with folder links that may point back up the tree.
export function fakeFs(spec, links = {}) {
  // spec: { '/p': ['a/', 'b.txt'] } ; names ending in "/" are folders.
  const folders = new Map(Object.entries(spec));
  function resolve(path) {
    let p = path;
    for (let guard = 0; guard < 1000; guard++) {
      const hit = Object.keys(links).find((l) => p === l || p.startsWith(`${l}/`));
      if (!hit) return p;
      p = links[hit] + p.slice(hit.length);
    }
    throw new Error('resolve loop');
  }
  const listed = [];
  function readDir({ path }) {
    listed.push(path);
    const real = resolve(path);
    if (!folders.has(real)) throw `No such file or directory (os error 2): ${path}`;
    const entries = folders.get(real).map((n) => {
      const isDir = n.endsWith('/');
      const name = isDir ? n.slice(0, -1) : n;
      return { name, path: `${path}/${name}`, is_dir: isDir };
    });
    for (const link of Object.keys(links)) {
      if (link.slice(0, link.lastIndexOf('/')) === real) {
        const name = link.slice(link.lastIndexOf('/') + 1);
        entries.push({ name, path: `${path}/${name}`, is_dir: true });
      }
    }
    entries.sort((a, b) => (a.is_dir !== b.is_dir ? (a.is_dir ? -1 : 1) : a.name.toLowerCase() < b.name.toLowerCase() ? -1 : 1));
    return entries;
  }
  return { readDir, listed, folders };
}
