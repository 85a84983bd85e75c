// Types a line into a terminal for the user and submits it: the text first,
// then Enter as a write of its own once the program has taken the text.
// Agents such as Codex and Gemini read text and Enter arriving together as a
// paste and leave it unsent in their input box; Gemini also turns an Enter
// that follows a key within 30 ms into a new line. So Enter waits until the
// text's echo is on screen, and a moment more, or a pause where no echo comes
// (a program that draws it some other way, or not at all).

import { cleanOutputText } from "./cleanOutput";

export const ENTER = "\r";
// How long to wait for the echo before sending Enter anyway.
export const ECHO_WAIT_MS = 400;
// After the echo: past the agents' window for keys that belong together.
// Gemini CLI reads an Enter within 30 ms of a key as part of a paste, and
// Codex one within its paste burst's window (longer, and counted from the
// echo it drew), so Enter waits well past both.
export const AFTER_ECHO_MS = 250;
// The echo is recognised by the text's last few characters.
const ECHO_TAIL_CHARS = 6;

/** What submitting needs of the core and the page: a session's input and its output as it arrives. */
export type LinePort = {
  writeSession: (sessionId: string, data: string) => Promise<unknown>;
  /** Calls `listener` after each chunk of output of any session; gives the function that stops it. */
  onOutput: (listener: (sessionId: string, data: string) => void) => () => void;
};

/**
 * What the echo of `text` shows in plain output: the end of its last line,
 * as the output store would clean it. Empty when nothing of it is printable,
 * so no echo can be recognised.
 */
export function echoTail(text: string): string {
  const lastLine = text.slice(text.lastIndexOf("\n") + 1);
  return cleanOutputText(lastLine).trim().slice(-ECHO_TAIL_CHARS);
}

function delay(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Resolves once output of `sessionId` that arrives from now on holds `tail`.
function watchEcho(port: LinePort, sessionId: string, tail: string): { seen: Promise<void>; stop: () => void } {
  let seenSoFar = "";
  let stop = () => {};
  const seen = new Promise<void>((resolve) => {
    if (tail === "") return;
    stop = port.onOutput((from, data) => {
      if (from !== sessionId) return;
      // Chunks are cleaned together: the echo may arrive split.
      seenSoFar = (seenSoFar + cleanOutputText(data)).slice(-4096);
      if (seenSoFar.includes(tail)) resolve();
    });
  });
  return { seen, stop: () => stop() };
}

async function submitNow(port: LinePort, sessionId: string, text: string): Promise<void> {
  if (text !== "") {
    const echo = watchEcho(port, sessionId, echoTail(text));
    try {
      await port.writeSession(sessionId, text);
      const echoed = await Promise.race([echo.seen.then(() => true), delay(ECHO_WAIT_MS).then(() => false)]);
      if (echoed) await delay(AFTER_ECHO_MS);
    } finally {
      echo.stop();
    }
  }
  await port.writeSession(sessionId, ENTER);
}

// Lines for one session go out one after another: two lines typed at once
// must not become both texts followed by two Enters.
const inFlight = new Map<string, Promise<void>>();

/**
 * Types `text` into the session and presses Enter after it. Resolves once both
 * writes were made; rejects with the core's error when either failed (Enter is
 * then not sent).
 */
export function submitLine(port: LinePort, sessionId: string, text: string): Promise<void> {
  const before = inFlight.get(sessionId) ?? Promise.resolve();
  const mine = before.catch(() => {}).then(() => submitNow(port, sessionId, text));
  const settled = mine.catch(() => {});
  inFlight.set(sessionId, settled);
  void settled.then(() => {
    if (inFlight.get(sessionId) === settled) inFlight.delete(sessionId);
  });
  return mine;
}
