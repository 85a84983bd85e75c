import { describe, expect, it } from "vitest";
import { nearestWindow, type Direction, type Rect } from "./nearestWindow";

const rect = (id: string, x: number, y: number, width = 100, height = 80): Rect => ({ id, x, y, width, height });

//        [up]
// [left] [mid] [right]     [far]
//        [down]   [diag]
const grid = [
  rect("mid", 200, 200),
  rect("left", 50, 210),
  rect("right", 350, 190),
  rect("far", 700, 200),
  rect("up", 210, 50),
  rect("down", 190, 350),
  rect("diag", 330, 330),
];

describe("nearestWindow", () => {
  it.each([
    ["mid", "left", "left"],
    ["mid", "right", "right"],
    ["mid", "up", "up"],
    ["mid", "down", "down"],
    ["right", "right", "far"],
    ["left", "left", null],
    ["up", "up", null],
    // Straight ahead beats a nearer window off to the side.
    ["down", "right", "diag"],
    ["right", "down", "diag"],
    ["diag", "up", "right"],
  ] as [string, Direction, string | null][])("from %s going %s finds %s", (from, direction, expected) => {
    expect(nearestWindow(grid, from, direction)).toBe(expected);
  });

  it("prefers the window in line over a nearer one far to the side", () => {
    const rects = [rect("a", 0, 0), rect("side", 150, 400), rect("ahead", 600, 10)];
    expect(nearestWindow(rects, "a", "right")).toBe("ahead");
  });

  it("answers null for an unknown or lone window and ignores windows level with it", () => {
    expect(nearestWindow(grid, "gone", "left")).toBeNull();
    expect(nearestWindow([rect("only", 0, 0)], "only", "up")).toBeNull();
    expect(nearestWindow([rect("a", 0, 0), rect("b", 0, 300)], "a", "right")).toBeNull();
  });
});
