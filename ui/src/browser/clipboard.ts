// The system clipboard for the terminals, the same in the desktop window and
// in a browser. The asynchronous Clipboard API comes first; where the engine
// refuses it (WebKitGTK asks for a user's paste confirmation, a browser
// without permission), the editing commands on the emulator's own text area
// do the same job, and the emulator's paste handling (bracketed paste
// included) takes the text as if the user had pasted it.

import type { Terminal } from "@xterm/xterm";

export async function copyText(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    return;
  } catch {
    // Refused: fall back to the editing command below.
  }
  const area = document.createElement("textarea");
  area.value = text;
  area.setAttribute("readonly", "");
  area.style.position = "fixed";
  area.style.opacity = "0";
  document.body.appendChild(area);
  const focused = document.activeElement as HTMLElement | null;
  area.select();
  const copied = document.execCommand("copy");
  area.remove();
  focused?.focus();
  if (!copied) throw new Error("the clipboard refused the text");
}

export async function pasteInto(term: Terminal): Promise<void> {
  try {
    const text = await navigator.clipboard.readText();
    if (text) term.paste(text);
    return;
  } catch {
    // Refused: let the engine paste into the emulator's text area instead.
  }
  term.focus();
  if (!document.execCommand("paste")) throw new Error("the clipboard refused to paste");
}
