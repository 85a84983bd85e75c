// Finds the signals a program sends to get the user's attention in a
// terminal's raw output: the bell, desktop notifications (OSC 9 and OSC 777
// "notify") and window titles (OSC 0 and 2). It reads the stream itself
// rather than the emulator's parser because an inactive window holds its
// output unparsed until it is looked at, which is exactly when these
// signals matter. A sequence split between chunks is carried over.

export type ControlSignal =
  | { type: "bell" }
  | { type: "notification"; title: string; body: string }
  | { type: "title"; title: string };

// A runaway OSC without terminator is given up after this many characters.
const MAX_OSC_LENGTH = 4096;

type ScanState = "text" | "escape" | "osc" | "oscEscape";

export class ControlScanner {
  private state: ScanState = "text";
  private osc = "";

  /** The signals in `chunk`, in order. */
  scan(chunk: string): ControlSignal[] {
    const signals: ControlSignal[] = [];
    // Most chunks carry neither ESC nor BEL; skip them without a loop.
    if (this.state === "text" && !chunk.includes("\x1b") && !chunk.includes("\x07")) return signals;
    for (let index = 0; index < chunk.length; index++) {
      const c = chunk[index];
      switch (this.state) {
        case "text":
          if (c === "\x07") signals.push({ type: "bell" });
          else if (c === "\x1b") this.state = "escape";
          break;
        case "escape":
          if (c === "]") {
            this.state = "osc";
            this.osc = "";
          } else {
            this.state = c === "\x1b" ? "escape" : "text";
          }
          break;
        case "osc":
          if (c === "\x07") this.finishOsc(signals);
          else if (c === "\x1b") this.state = "oscEscape";
          else if (this.osc.length < MAX_OSC_LENGTH) this.osc += c;
          else this.state = "text";
          break;
        case "oscEscape":
          if (c === "\\") this.finishOsc(signals);
          else {
            // Not a string terminator: the OSC was cut short by a new escape.
            this.state = c === "]" ? "osc" : "text";
            this.osc = "";
          }
          break;
      }
    }
    return signals;
  }

  private finishOsc(signals: ControlSignal[]): void {
    this.state = "text";
    const signal = parseOsc(this.osc);
    this.osc = "";
    if (signal) signals.push(signal);
  }
}

/** The signal an OSC body (between ESC "]" and its terminator) carries, if any. */
export function parseOsc(body: string): ControlSignal | null {
  const separator = body.indexOf(";");
  if (separator < 0) return null;
  const code = body.slice(0, separator);
  const rest = body.slice(separator + 1);
  if (code === "0" || code === "2") return { type: "title", title: rest };
  // OSC 9;4;… is a progress report some terminals take, not a message.
  if (code === "9") return /^4;/.test(rest) ? null : { type: "notification", title: "", body: rest };
  if (code === "777") {
    const [kind, title = "", ...body] = rest.split(";");
    return kind === "notify" ? { type: "notification", title, body: body.join(";") } : null;
  }
  return null;
}
