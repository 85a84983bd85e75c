import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { QUIET_MS, REFRESH_WHILE_WORKING_MS, StatusRefresh } from "./statusRefresh";

describe("StatusRefresh", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const clock = { now: () => Date.now(), setTimeout: (run: () => void, ms: number) => setTimeout(run, ms), clearTimeout: (t: unknown) => clearTimeout(t as number) };

  it("asks at most once per interval while output streams, and once more when it goes quiet", async () => {
    const ask = vi.fn(() => Promise.resolve());
    const refresh = new StatusRefresh(ask, clock);
    refresh.start();
    expect(ask).toHaveBeenCalledTimes(1);
    // Output every 100 ms for 12 s: the start's ask throttles the first
    // interval, then one ask per interval.
    for (let t = 0; t < 12_000; t += 100) {
      refresh.activity();
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(ask).toHaveBeenCalledTimes(1 + Math.floor(12_000 / REFRESH_WHILE_WORKING_MS));
    const whileWorking = ask.mock.calls.length;
    await vi.advanceTimersByTimeAsync(QUIET_MS);
    expect(ask).toHaveBeenCalledTimes(whileWorking + 1);
    // Quiet stays quiet.
    await vi.advanceTimersByTimeAsync(60_000);
    expect(ask).toHaveBeenCalledTimes(whileWorking + 1);
  });

  it("runs one ask at a time and asks again after a slow one that activity overtook; nothing after stop", async () => {
    let finish: () => void = () => {};
    const ask = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    const refresh = new StatusRefresh(ask, clock);
    refresh.start();
    await vi.advanceTimersByTimeAsync(QUIET_MS);
    refresh.activity();
    await vi.advanceTimersByTimeAsync(QUIET_MS);
    expect(ask).toHaveBeenCalledTimes(1);
    finish();
    await vi.advanceTimersByTimeAsync(0);
    expect(ask).toHaveBeenCalledTimes(2);
    finish();
    refresh.activity();
    refresh.stop();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(ask).toHaveBeenCalledTimes(2);
  });

  it("keeps going after a failed ask", async () => {
    const ask = vi.fn(() => Promise.reject(new Error("git failed")));
    const refresh = new StatusRefresh(ask, clock);
    refresh.start();
    await vi.advanceTimersByTimeAsync(0);
    refresh.activity();
    await vi.advanceTimersByTimeAsync(QUIET_MS);
    expect(ask).toHaveBeenCalledTimes(2);
  });
});
