import { describe, expect, it } from "vitest";
import { dropOldestLines, fitHistory, fitScrollback, screenCost, shareBudget, splitIntoParts } from "./historyBudget";

// A terminal of `rows` screen rows and `scrollback` older lines, serialized
// like the add-on does: lines joined by CRLF, oldest first, each in colour.
function fakeTerminal(rows: number, scrollback: number, width = 40) {
  const line = (n: number) => `\x1b[38;2;${n % 256};0;0m${String(n).padEnd(width, "#")}`;
  const asked: number[] = [];
  const serialize = (lines: number) => {
    asked.push(lines);
    const kept = Math.min(lines, scrollback);
    const first = scrollback - kept;
    return Array.from({ length: kept + rows }, (_, i) => line(first + i)).join("\r\n");
  };
  const lastScreen = serialize(0).split("\r\n");
  asked.length = 0;
  return { serialize, asked, lastScreen };
}

describe("a terminal's share of the history", () => {
  it("keeps everything that fits and asks the emulator once", () => {
    const term = fakeTerminal(24, 100);
    const text = fitScrollback(term.serialize, 1000, 1 << 20);
    expect(text.split("\r\n")).toHaveLength(124);
    expect(term.asked).toEqual([1000]);
  });

  it("drops the oldest scrollback first, keeping the newest lines and the last screen", () => {
    const term = fakeTerminal(24, 1000);
    const whole = term.serialize(1000);
    const budget = Math.floor(screenCost(whole) / 3);
    const text = fitScrollback(term.serialize, 1000, budget);
    expect(screenCost(text)).toBeLessThanOrEqual(budget);
    const lines = text.split("\r\n");
    expect(lines.length).toBeGreaterThan(24 + 100); // Not much more than needed was dropped.
    expect(lines.slice(-24)).toEqual(term.lastScreen);
    expect(whole.endsWith(text)).toBe(true); // What stays is the newest end.
  });

  it("keeps the screen alone when even that is over the budget", () => {
    const term = fakeTerminal(24, 1000);
    expect(fitScrollback(term.serialize, 1000, 10).split("\r\n")).toEqual(term.lastScreen);
    expect(term.asked.at(-1)).toBe(0);
  });

  it("cuts a saved screen's first lines, never its last", () => {
    const saved = "old 1\r\nold 2\r\n\x1b[1mnewest\x1b[0m";
    expect(dropOldestLines(saved, 1000)).toBe(saved);
    expect(dropOldestLines(saved, screenCost("old 2\r\n\x1b[1mnewest\x1b[0m"))).toBe("old 2\r\n\x1b[1mnewest\x1b[0m");
    expect(dropOldestLines(saved, 1)).toBe("\x1b[1mnewest\x1b[0m");
  });
});

describe("the history in all", () => {
  it.each([
    ["all under an even share", [10, 20, 30], 100, [10, 20, 30]],
    ["small ones leave room to the large", [10, 500, 500], 310, [10, 150, 150]],
    ["even shares when all are large", [500, 400, 300], 300, [100, 100, 100]],
    ["no terminals", [], 100, []],
  ])("shares the budget: %s", (_, costs, total, shares) => {
    expect(shareBudget(costs, total)).toEqual(shares);
  });

  it("fits the terminals over their share to it, and leaves the others as they are", async () => {
    const terms = [fakeTerminal(5, 10), fakeTerminal(24, 1000), fakeTerminal(24, 1000)];
    const sources = terms.map((term) => ({ screen: term.serialize(1000), refit: (budget: number) => fitScrollback(term.serialize, 1000, budget) }));
    const total = screenCost(sources[0].screen) + 2 * screenCost(terms[1].serialize(200));
    let pauses = 0;
    const screens = await fitHistory(sources, total, async () => void pauses++);
    expect(screens[0]).toBe(sources[0].screen);
    expect(screens.reduce((sum, screen) => sum + screenCost(screen), 0)).toBeLessThanOrEqual(total);
    for (const [index, term] of [[1, terms[1]], [2, terms[2]]] as const) {
      expect(screens[index].split("\r\n").slice(-24)).toEqual(term.lastScreen);
      expect(screens[index].split("\r\n").length).toBeGreaterThan(24 + 100);
    }
    expect(pauses).toBe(2);
  });

  it("leaves out the largest screens when the screens alone cost more than the total", async () => {
    const sources = ["a".repeat(50), "b".repeat(300), "c".repeat(200)].map((screen) => ({ screen, refit: () => screen }));
    expect(await fitHistory(sources, 400)).toEqual(["a".repeat(50), "", "c".repeat(200)]);
  });
});

describe("sending the history", () => {
  it("splits it into parts that join back to the same text", () => {
    const text = "x".repeat(10);
    expect(splitIntoParts(text, 4)).toEqual(["xxxx", "xxxx", "xx"]);
    expect(splitIntoParts(text, 10)).toEqual([text]);
    expect(splitIntoParts("", 4)).toEqual([]);
  });

  it("never splits a character outside the basic plane", () => {
    const text = "ab😀c😀";
    const parts = splitIntoParts(text, 3);
    expect(parts.join("")).toBe(text);
    for (const part of parts) expect(() => encodeURIComponent(part)).not.toThrow(); // No lone surrogate.
  });
});
