// The text an emulator shows: its rows from the bottom up, as the agents'
// status screens are read. A row the emulator wrapped is joined to the one
// before it; rows the program itself broke stay apart.

import type { Terminal } from "@xterm/xterm";

/** The last `maxRows` rows of the emulator's active buffer, scrollback included, trailing blanks trimmed. */
export function screenText(term: Terminal, maxRows: number): string {
  const buffer = term.buffer.active;
  const rows: string[] = [];
  for (let y = Math.max(0, buffer.length - maxRows); y < buffer.length; y++) {
    const line = buffer.getLine(y);
    if (!line) continue;
    const text = line.translateToString(true);
    if (line.isWrapped && rows.length > 0) rows[rows.length - 1] += text;
    else rows.push(text);
  }
  return rows.join("\n");
}
