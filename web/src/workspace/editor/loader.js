// The code editor as the workspace view asks for it: Monaco is the bundle's largest chunk, loaded
// on the first editor rather than with the page.
export async function loadCodeEditor(el) {
  const { CodeEditor } = await import('./editor.js');
  return CodeEditor(el);
}
