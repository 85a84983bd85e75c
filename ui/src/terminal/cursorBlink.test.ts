import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { BLINK_HALF_MS, CURSOR_HIDDEN_CLASS, CursorBlink } from "./cursorBlink";
import { BLINK_RESUME_MS, SteadyCursorWhileTyping } from "./steadyCursorWhileTyping";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

/** An element's class list, and every change made to it. */
function element() {
  const classes = new Set<string>();
  const changes: boolean[] = [];
  return {
    changes,
    hidden: () => classes.has(CURSOR_HIDDEN_CLASS),
    classList: {
      toggle(name: string, force?: boolean) {
        const on = force ?? !classes.has(name);
        if (on) classes.add(name);
        else classes.delete(name);
        changes.push(on);
        return on;
      },
    },
  };
}

it("blinks the focused cursor, shown first, twice a second, and only while focused", () => {
  const target = element();
  const blink = new CursorBlink(target, true);
  vi.advanceTimersByTime(5 * BLINK_HALF_MS);
  expect(target.changes).toEqual([]);

  blink.setFocused(true);
  expect(target.hidden()).toBe(false);
  vi.advanceTimersByTime(BLINK_HALF_MS);
  expect(target.hidden()).toBe(true);
  vi.advanceTimersByTime(BLINK_HALF_MS);
  expect(target.hidden()).toBe(false);
  vi.advanceTimersByTime(BLINK_HALF_MS);
  // One class change per half period: nothing else for the page to render.
  expect(target.changes).toEqual([true, false, true]);

  // Losing the focus leaves the cursor shown, and the timer gone.
  blink.setFocused(false);
  expect(target.hidden()).toBe(false);
  expect(vi.getTimerCount()).toBe(0);
});

it("holds still while the user types and blinks again after a quiet spell", () => {
  const target = element();
  const blink = new CursorBlink(target, true);
  blink.setFocused(true);
  const steady = new SteadyCursorWhileTyping(blink);
  vi.advanceTimersByTime(BLINK_HALF_MS);
  expect(target.hidden()).toBe(true);

  steady.typed();
  // The key's echo shows at once beside a shown cursor.
  expect(target.hidden()).toBe(false);
  vi.advanceTimersByTime(BLINK_RESUME_MS - 1);
  expect(target.hidden()).toBe(false);
  vi.advanceTimersByTime(1 + BLINK_HALF_MS);
  expect(target.hidden()).toBe(true);
  steady.dispose();
  blink.dispose();
  expect(vi.getTimerCount()).toBe(0);
});

it("never blinks a cursor set not to blink", () => {
  const target = element();
  const blink = new CursorBlink(target, false);
  blink.setFocused(true);
  new SteadyCursorWhileTyping(blink).typed();
  vi.advanceTimersByTime(BLINK_RESUME_MS + 4 * BLINK_HALF_MS);
  expect(target.changes).toEqual([]);
  expect(blink.options.cursorBlink).toBe(false);
});
