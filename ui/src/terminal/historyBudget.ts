// How much of the terminals' screens the history file keeps, and how it
// travels to the core. A screen costs what it takes in the file: its length
// once written as a JSON string (a colour change is a dozen characters or
// more). Each terminal keeps as much scrollback as its share allows, oldest
// lines dropped first, and always its last screen; the whole file stays
// small enough that the core's reply carrying it back (at most three bytes
// per character) is far below its message limit. The file is sent in parts,
// each well under that limit.

/** What one terminal's screen may cost. */
export const HISTORY_CHARS_PER_TERMINAL = 2 * 1024 * 1024;
/** What all screens together may cost. */
export const HISTORY_CHARS_IN_ALL = 6 * 1024 * 1024;
/** The largest part of the file sent in one message (at most three bytes a character on the wire). */
export const HISTORY_PART_CHARS = 2 * 1024 * 1024;

/** What `screen` costs in the history file. */
export function screenCost(screen: string): number {
  return JSON.stringify(screen).length;
}

/**
 * The screen with as much of its scrollback as fits `budget`, found by
 * serializing with fewer lines until it fits; with no scrollback left, the
 * screen alone, whatever it costs.
 */
export function fitScrollback(serialize: (scrollback: number) => string, maxLines: number, budget: number): string {
  let lines = maxLines;
  let text = serialize(lines);
  for (let tries = 0; lines > 0 && screenCost(text) > budget; tries++) {
    // Guess from the share that fits (a little under, since the screen
    // itself does not shrink); after a few guesses, give up the scrollback.
    const guess = Math.floor((lines * budget * 0.9) / screenCost(text));
    lines = tries < 4 ? Math.max(0, Math.min(lines - 1, guess)) : 0;
    text = serialize(lines);
  }
  return text;
}

/** A saved screen (text, not an emulator) cut to `budget` by dropping its first lines; its last line stays. */
export function dropOldestLines(screen: string, budget: number): string {
  let text = screen;
  while (screenCost(text) > budget) {
    const cut = text.indexOf("\r\n");
    if (cut < 0) break;
    text = text.slice(cut + 2);
  }
  return text;
}

/**
 * Each terminal's share of `total`, given what its screen costs now: the
 * terminals under an even share keep what they have, and what they leave is
 * shared evenly among the rest.
 */
export function shareBudget(costs: readonly number[], total: number): number[] {
  const shares = new Array<number>(costs.length);
  const order = costs.map((_, index) => index).sort((a, b) => costs[a] - costs[b]);
  let left = total;
  order.forEach((index, position) => {
    const even = Math.floor(left / (order.length - position));
    shares[index] = Math.min(costs[index], even);
    left -= shares[index];
  });
  return shares;
}

export type ScreenSource = {
  /** The screen as it is now (already within one terminal's budget). */
  screen: string;
  /** The screen again within `budget`. */
  refit: (budget: number) => string;
};

/**
 * The screens to keep, in order, costing at most `total` together: the ones
 * above their share are fitted to it, and if the screens alone still cost
 * too much, the largest are left out ("") until they fit. `between` runs
 * before each refit, so that the page goes on between them.
 */
export async function fitHistory(
  sources: readonly ScreenSource[],
  total: number,
  between: () => Promise<void> = async () => {},
): Promise<string[]> {
  const screens = sources.map((source) => source.screen);
  const costs = screens.map(screenCost);
  const shares = shareBudget(costs, total);
  for (let index = 0; index < screens.length; index++) {
    if (costs[index] <= shares[index]) continue;
    await between();
    screens[index] = sources[index].refit(shares[index]);
    costs[index] = screenCost(screens[index]);
  }
  let sum = costs.reduce((a, b) => a + b, 0);
  const largestFirst = costs.map((_, index) => index).sort((a, b) => costs[b] - costs[a]);
  for (const index of largestFirst) {
    if (sum <= total) break;
    sum -= costs[index];
    screens[index] = "";
  }
  return screens;
}

/** `text` in parts of at most `partChars` characters, never splitting a surrogate pair. */
export function splitIntoParts(text: string, partChars: number): string[] {
  const parts: string[] = [];
  let start = 0;
  while (start < text.length) {
    let end = Math.min(text.length, start + partChars);
    const last = text.charCodeAt(end - 1);
    if (end < text.length && end - start > 1 && last >= 0xd800 && last <= 0xdbff) end--;
    parts.push(text.slice(start, end));
    start = end;
  }
  return parts;
}
