import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { BLINK_RESUME_MS, SteadyCursorWhileTyping } from "./steadyCursorWhileTyping";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

it("holds the cursor steady while keys come and blinks again after a quiet spell", () => {
  const term = { options: { cursorBlink: true } };
  const steady = new SteadyCursorWhileTyping(term);
  steady.typed();
  expect(term.options.cursorBlink).toBe(false);
  // Each key starts the quiet spell over.
  vi.advanceTimersByTime(BLINK_RESUME_MS - 1);
  steady.typed();
  vi.advanceTimersByTime(BLINK_RESUME_MS - 1);
  expect(term.options.cursorBlink).toBe(false);
  vi.advanceTimersByTime(1);
  expect(term.options.cursorBlink).toBe(true);
  // And the next burst stops it again.
  steady.typed();
  expect(term.options.cursorBlink).toBe(false);
});

it("leaves a cursor that does not blink alone, and touches nothing once disposed", () => {
  const still = { options: { cursorBlink: false } };
  new SteadyCursorWhileTyping(still).typed();
  vi.advanceTimersByTime(BLINK_RESUME_MS);
  expect(still.options.cursorBlink).toBe(false);

  const term = { options: { cursorBlink: true } };
  const steady = new SteadyCursorWhileTyping(term);
  steady.typed();
  steady.dispose();
  vi.advanceTimersByTime(BLINK_RESUME_MS);
  // The emulator is gone with it: nothing is set on it after disposal.
  expect(term.options.cursorBlink).toBe(false);
  expect(vi.getTimerCount()).toBe(0);
});
