import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Autosave } from "./autosave";

describe("Autosave", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function setup() {
    const state = { blocked: false };
    const save = vi.fn();
    const autosave = new Autosave({ isBlocked: () => state.blocked, save });
    return { state, save, autosave };
  }

  it("saves once, 500 ms after the last change of a burst", () => {
    const { save, autosave } = setup();
    for (let change = 0; change < 5; change++) {
      autosave.request();
      vi.advanceTimersByTime(300);
    }
    expect(save).not.toHaveBeenCalled();
    vi.advanceTimersByTime(199);
    expect(save).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(save).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(5000);
    expect(save).toHaveBeenCalledTimes(1);
  });

  it("ignores a request while blocked and keeps the pending one", () => {
    const { state, save, autosave } = setup();
    autosave.request();
    vi.advanceTimersByTime(400);
    state.blocked = true;
    autosave.request();
    state.blocked = false;
    vi.advanceTimersByTime(100);
    expect(save).toHaveBeenCalledTimes(1);
  });

  it("skips a save that comes due while blocked, until the next change", () => {
    const { state, save, autosave } = setup();
    autosave.request();
    state.blocked = true;
    vi.advanceTimersByTime(500);
    expect(save).not.toHaveBeenCalled();
    expect(autosave.pending).toBe(false);
    state.blocked = false;
    autosave.request();
    vi.advanceTimersByTime(500);
    expect(save).toHaveBeenCalledTimes(1);
  });

  it("cancel drops the pending save", () => {
    const { save, autosave } = setup();
    autosave.request();
    autosave.cancel();
    vi.advanceTimersByTime(1000);
    expect(save).not.toHaveBeenCalled();
  });
});
