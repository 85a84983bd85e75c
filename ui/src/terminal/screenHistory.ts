// The history file of a project: each terminal window's last screen and
// scrollback (as the serialize add-on writes them: text with its colours),
// saved with the canvas and shown above the new shell's prompt when the
// canvas is restored on a later start. Windows are keyed by the "historyId"
// their canvas entry carries.
//
// {"version":1,"windows":{"<historyId>":{"savedAt":<ms>,"screen":"<text>"}}}

/** Lines of scrollback kept per terminal, on top of the screen itself. */
export const HISTORY_LINES = 1000;
export const HISTORY_VERSION = 1;

export type SavedScreen = { screen: string; savedAt: number };

/** The file's text for `screens` (history id and screen); "" when there is nothing to keep. */
export function buildHistoryDocument(screens: Iterable<readonly [string, string]>, savedAt: number): string {
  const windows: Record<string, SavedScreen> = {};
  let any = false;
  for (const [id, screen] of screens) {
    if (!screen) continue;
    windows[id] = { savedAt: Math.floor(savedAt), screen };
    any = true;
  }
  return any ? JSON.stringify({ version: HISTORY_VERSION, windows }) : "";
}

/**
 * The saved screens by history id. Throws an Error saying what is wrong with
 * a file that is not one; single entries that are damaged are left out.
 */
export function parseHistoryDocument(text: string): Map<string, SavedScreen> {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw new Error("terminal history is not JSON");
  }
  const doc = parsed as { version?: unknown; windows?: unknown };
  if (typeof doc !== "object" || doc === null || typeof doc.windows !== "object" || doc.windows === null)
    throw new Error("terminal history has no windows");
  if (doc.version !== HISTORY_VERSION) throw new Error(`terminal history has version ${String(doc.version)}`);
  const screens = new Map<string, SavedScreen>();
  for (const [id, entry] of Object.entries(doc.windows as Record<string, unknown>)) {
    const { screen, savedAt } = (entry ?? {}) as { screen?: unknown; savedAt?: unknown };
    if (typeof screen === "string" && screen !== "" && typeof savedAt === "number" && Number.isFinite(savedAt))
      screens.set(id, { screen, savedAt });
  }
  return screens;
}

const DIM = "\x1b[0m\x1b[2m";
const PLAIN = "\x1b[0m";

/** The text written into a restored terminal before its new shell's output: the old screen between two marks. */
export function historyBlock(saved: SavedScreen, formatTime: (ms: number) => string = localTime): string {
  return (
    `${DIM}──── history: this terminal as it was on ${formatTime(saved.savedAt)} ────${PLAIN}\r\n` +
    saved.screen +
    `${PLAIN}\r\n${DIM}──── end of history: a new shell starts here ────${PLAIN}\r\n`
  );
}

function localTime(ms: number): string {
  return new Date(ms).toLocaleString();
}
