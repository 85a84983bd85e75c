import { describe, expect, it } from "vitest";
import { dragPosition, resizeRect, type GestureOrigin } from "./windowGesture";

const origin = (edge: "left" | "right"): GestureOrigin => ({ x: 100, y: 50, w: 520, h: 320, mx: 400, my: 300, edge });

describe("dragging", () => {
  it.each([
    { scale: 1, to: { x: 200, y: 150 } },
    { scale: 0.5, to: { x: 300, y: 250 } },
    { scale: 2, to: { x: 150, y: 100 } },
  ])("a 100 px pointer move at zoom $scale moves the window by 100 / zoom units", ({ scale, to }) => {
    expect(dragPosition(origin("right"), 500, 400, scale)).toEqual(to);
  });

  it("goes into negative coordinates", () => {
    expect(dragPosition(origin("right"), 0, 0, 1)).toEqual({ x: -300, y: -250 });
  });
});

describe("resizing", () => {
  it("grows from the right corner by the movement divided by the zoom", () => {
    expect(resizeRect(origin("right"), 500, 400, 0.5)).toEqual({ x: 100, y: 50, width: 720, height: 520 });
  });

  it("grows from the left corner keeping the right edge in place", () => {
    const rect = resizeRect(origin("left"), 300, 400, 0.5);
    expect(rect).toEqual({ x: -100, y: 50, width: 720, height: 520 });
    expect(rect.x + rect.width).toBe(620);
  });

  it.each([
    { edge: "right" as const, clientX: 0, x: 100 },
    { edge: "left" as const, clientX: 2000, x: 340 },
  ])("stops at 280 x 160 from the $edge corner without moving further", ({ edge, clientX, x }) => {
    expect(resizeRect(origin(edge), clientX, -1000, 1)).toEqual({ x, y: 50, width: 280, height: 160 });
  });
});
