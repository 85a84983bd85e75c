// Reads an agent's session id from its own status screen, so a window can be
// bound without asking the agent's store.
//
// These agents' ids are UUIDs, and only a whole one counts: resuming a cut id
// finds no conversation. An agent lays out its status screen for the
// terminal's width, so in a narrow window the id may run on into the next row;
// a row that ends inside an id is joined to the next one.

// "Session ID", "session_id" or Codex's "Session", optional blanks, ":" or
// "=", optional blanks.
const LABEL = /session(?:(\s*|_)id)?\s*[:=][ \t]*/gi;
const ID_CHARACTERS = /[0-9a-f-]*/iy;
const WHOLE_ID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
// What may stand between the id's pieces where a row was broken: blanks and
// the frame an agent draws around its screen.
const ROW_EDGE = /^[ \t│┃║|]*$/;
const NEXT_ROW_START = /[ \t│┃║|]*/y;
// A piece is followed onto the next row only while it can still grow into a
// whole id.
const UUID_SHAPE = "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";

function couldGrowIntoId(piece: string): boolean {
  if (piece.length >= UUID_SHAPE.length) return false;
  for (let at = 0; at < piece.length; at++) if ((UUID_SHAPE[at] === "-") !== (piece[at] === "-")) return false;
  return true;
}

function matchAt(pattern: RegExp, text: string, at: number): string {
  pattern.lastIndex = at;
  return pattern.exec(text)?.[0] ?? "";
}

// The id that starts at `at` in `text`, its pieces joined across row breaks,
// or null when it is not whole.
function idAt(text: string, at: number): string | null {
  let id = "";
  let position = at;
  for (;;) {
    const piece = matchAt(ID_CHARACTERS, text, position);
    id += piece;
    position += piece.length;
    const lineEnd = text.indexOf("\n", position);
    if (lineEnd < 0 || !couldGrowIntoId(id) || !ROW_EDGE.test(text.slice(position, lineEnd))) break;
    position = lineEnd + 1;
    position += matchAt(NEXT_ROW_START, text, position).length;
  }
  return WHOLE_ID.test(id) ? id : null;
}

/**
 * Every whole session id the text shows after a label, those after a
 * "Session ID" or "Session" label (an agent's status screen) before those
 * after a "session_id" one (a log line), each group in the order shown.
 */
export function scrapeSessionIds(text: string): string[] {
  const screens: string[] = [];
  const logs: string[] = [];
  for (const match of text.matchAll(LABEL)) {
    const id = idAt(text, match.index + match[0].length);
    if (id !== null) (match[1] === "_" ? logs : screens).push(id);
  }
  return [...screens, ...logs];
}

/**
 * The first of `scrapeSessionIds` that is not in `passOver` (ids that were on
 * screen before the agent started), or null.
 */
export function scrapeSessionId(text: string, passOver: ReadonlySet<string> = new Set()): string | null {
  return scrapeSessionIds(text).find((id) => !passOver.has(id)) ?? null;
}
