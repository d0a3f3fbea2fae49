// Screens of the Claude program as its fake draws them: a confirmation menu framed at the bottom
// of the screen (the tool and its command above the question, colours, cursor jumps), and the
// redraw that replaces it once answered.
const ESC = '\x1b';
export const MENU_ROWS = 11;

export function claudeMenu({ tool = 'Bash command', command, detail = 'Runs a shell command', question = 'Do you want to proceed?' }) {
  const width = 78;
  const grey = (t) => `${ESC}[38;5;244m${t}${ESC}[39m`;
  // Each row: the left border, the coloured text, a cursor jump to the right border.
  const row = (text = '', visible = text.length) => `${grey('│')} ${text}${ESC}[${width - 3 - visible}C${grey('│')}\r\n`;
  const plain = (t) => row(t, [...t].length);
  const styled = (open, t, close) => row(`${open}${t}${close}`, [...t].length);
  return [
    `\r${ESC}[2K${ESC}[?25l`,
    grey(`╭${'─'.repeat(width - 2)}╮`), '\r\n',
    styled(`${ESC}[1m`, tool, `${ESC}[22m`),
    row(),
    plain(`  ${command}`),
    styled(`${ESC}[2m`, `  ${detail}`, `${ESC}[22m`),
    row(),
    plain(question),
    styled(`${ESC}[36m`, '❯ 1. Yes', `${ESC}[39m`),
    plain("  2. Yes, and don't ask again this session"),
    plain('  3. No, and tell Claude what to do differently (esc)'),
    grey(`╰${'─'.repeat(width - 2)}╯`), '\r\n',
  ].join('');
}

export function answered(label) {
  return `${ESC}[${MENU_ROWS}A\r${ESC}[J${ESC}[?25h${ESC}[32m⏺${ESC}[39m ${label}\r\n  ⎿  done\r\n${ESC}[2m> ${ESC}[22m`;
}
