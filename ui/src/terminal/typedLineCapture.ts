// Reconstructs the lines a user types into a terminal from the
// emulator's input chunks, for agent tracking. It sees keystrokes only: cursor
// keys, history recall and completion are not interpreted.

const DEL = 0x7f;

export class TypedLineCapture {
  private line = "";

  /** Feeds one input chunk; returns the completed non-empty lines, in order. */
  feed(chunk: string): string[] {
    const completed: string[] = [];
    for (const character of chunk) {
      const code = character.codePointAt(0)!;
      if (character === "\r" || character === "\n") {
        const trimmed = this.line.trim();
        if (trimmed !== "") completed.push(trimmed);
        this.line = "";
      } else if (code === DEL) {
        // Remove the last character, not the last UTF-16 unit, so an emoji
        // goes with one press as it does on screen.
        this.line = Array.from(this.line).slice(0, -1).join("");
      } else if (code >= 0x20) {
        this.line += character;
      }
    }
    return completed;
  }

  get pending(): string {
    return this.line;
  }
}
