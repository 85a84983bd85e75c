// Turns one chunk of terminal output into plain text for the output store.
// Each chunk is cleaned on its own, so a sequence split between two chunks
// leaves its printable remainder behind; the store accepts that.

// ESC "[", parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F, one final byte 0x40-0x7E.
const CSI = /\x1b\[[0-?]*[ -/]*[@-~]/g;
// ESC "]" up to the first BEL; without a BEL, up to the chunk's last ESC "\"
// (the greedy run backs off to the last string terminator).
const OSC = /\x1b\][^\x07]*(?:\x07|\x1b\\)/g;
// ESC followed by one character in 0x40-0x5A or 0x5C-0x5F.
const TWO_CHARACTER_ESCAPE = /\x1b[@-Z\\-_]/g;
const CR_LF = /\r\n/g;
const CR = /\r/g;
// The C0 controls but TAB and LF, DEL and the C1 controls. Every other
// character, accented letters, CJK and emoji included, is text the program
// printed and stays, so that a reader finds what the terminal shows.
const CONTROLS = /[\x00-\x08\x0b-\x1f\x7f-\x9f]+/g;

// Most chunks of a busy terminal need only some of the passes; testing for
// the one character a pass looks for is much cheaper than running it.
export function cleanOutputText(chunk: string): string {
  let text = chunk;
  if (text.includes("\x1b")) {
    text = text.replace(CSI, "").replace(OSC, "").replace(TWO_CHARACTER_ESCAPE, "");
  }
  if (text.includes("\r")) text = text.replace(CR_LF, "\n").replace(CR, "\n");
  return text.replace(CONTROLS, "");
}
