import { describe, expect, it } from "vitest";
import {
  boundsOf,
  keepInView,
  INITIAL_TRANSFORM,
  frameWindow,
  isWindowInView,
  clampScale,
  panBy,
  panTo,
  toCanvasPoint,
  viewCentre,
  zoomAboutPoint,
  zoomByStep,
  zoomReadout,
  type Transform,
} from "./viewport";

const box = { left: 0, top: 44, width: 1400, height: 856 };

describe("wheel zoom about the pointer", () => {
  it.each([
    { deltaY: -100, from: 1 },
    { deltaY: 100, from: 1 },
    { deltaY: -37, from: 0.6 },
    { deltaY: 250, from: 2.2 },
  ])("keeps the canvas point under the pointer fixed (deltaY $deltaY from scale $from)", ({ deltaY, from }) => {
    const before: Transform = { x: 80, y: -40, scale: from };
    const pointer = { clientX: 700, clientY: 300 };
    const under = toCanvasPoint(before, box, pointer.clientX, pointer.clientY);
    const after = zoomAboutPoint(before, pointer.clientX - box.left, pointer.clientY - box.top, deltaY);
    const stillUnder = toCanvasPoint(after, box, pointer.clientX, pointer.clientY);
    expect(stillUnder.x).toBeCloseTo(under.x, 9);
    expect(stillUnder.y).toBeCloseTo(under.y, 9);
    expect(after.scale).toBeCloseTo(from * Math.exp(-deltaY * 0.002), 12);
  });

  it("gives the documented factors for a notch either way", () => {
    expect(zoomAboutPoint(INITIAL_TRANSFORM, 0, 0, 100).scale).toBeCloseTo(0.8187, 4);
    expect(zoomAboutPoint(INITIAL_TRANSFORM, 0, 0, -100).scale).toBeCloseTo(1.2214, 4);
  });

  it.each([
    { deltaY: -5000, scale: 2.5 },
    { deltaY: 5000, scale: 0.25 },
  ])("clamps at the limits and moves the offsets by the clamped factor ($scale)", ({ deltaY, scale }) => {
    const before: Transform = { x: 100, y: 100, scale: 1 };
    const after = zoomAboutPoint(before, 300, 200, deltaY);
    expect(after.scale).toBe(scale);
    expect(after.x).toBeCloseTo(300 - 200 * scale, 9);
    expect(after.y).toBeCloseTo(200 - 100 * scale, 9);
  });

  it("does not move at all when already at the limit", () => {
    const atMax: Transform = { x: 12, y: 34, scale: 2.5 };
    expect(zoomAboutPoint(atMax, 500, 500, -300)).toEqual(atMax);
  });
});

describe("zoom buttons", () => {
  it("reach 250% after 15 presses from 100% and stay there, keeping the offsets", () => {
    let transform: Transform = { x: 33, y: 44, scale: 1 };
    const readouts: string[] = [];
    for (let press = 0; press < 20; press++) {
      transform = zoomByStep(transform, 1);
      readouts.push(zoomReadout(transform.scale));
    }
    expect(readouts[14]).toBe("250%");
    expect(transform).toEqual({ x: 33, y: 44, scale: 2.5 });
  });

  it("stop at 25% going down", () => {
    let transform = INITIAL_TRANSFORM;
    for (let press = 0; press < 12; press++) transform = zoomByStep(transform, -1);
    expect(transform.scale).toBe(0.25);
    expect(zoomReadout(transform.scale)).toBe("25%");
  });

  it.each([
    [0.1, 0.25],
    [0.25, 0.25],
    [1.7, 1.7],
    [2.5, 2.5],
    [9, 2.5],
  ])("clampScale(%s) is %s", (scale, clamped) => {
    expect(clampScale(scale)).toBe(clamped);
  });
});

describe("screen and canvas points", () => {
  it("converts a client point through the canvas box, offsets and scale", () => {
    expect(toCanvasPoint({ x: 80, y: 80, scale: 0.5 }, box, 180, 224)).toEqual({ x: 200, y: 200 });
  });

  it("falls back without a canvas element", () => {
    expect(toCanvasPoint(INITIAL_TRANSFORM, null, 500, 500)).toEqual({ x: 0, y: 0 });
    expect(viewCentre(INITIAL_TRANSFORM, null)).toEqual({ x: 160, y: 160 });
  });

  it("finds the view centre in canvas units", () => {
    expect(viewCentre({ x: 100, y: 28, scale: 2 }, box)).toEqual({ x: 300, y: 200 });
  });
});

describe("panning", () => {
  it("moves the offsets against the wheel deltas", () => {
    expect(panBy({ x: 10, y: 10, scale: 2 }, 30, -5)).toEqual({ x: -20, y: 15, scale: 2 });
  });

  it("follows a background drag in screen pixels, with no division by the zoom", () => {
    const pan = { startX: 500, startY: 400, originX: 80, originY: 80 };
    expect(panTo({ x: 0, y: 0, scale: 0.5 }, pan, 600, 350)).toEqual({ x: 180, y: 30, scale: 0.5 });
  });
});

describe("frameWindow and isWindowInView", () => {
  const box = { left: 0, top: 0, width: 1000, height: 800 };
  it("centres a window at full size when it fits", () => {
    const win = { x: 2000, y: -500, width: 520, height: 320 };
    const framed = frameWindow(box, win);
    expect(framed.scale).toBe(1);
    expect(framed.x + (win.x + win.width / 2) * framed.scale).toBe(500);
    expect(framed.y + (win.y + win.height / 2) * framed.scale).toBe(400);
    expect(isWindowInView(framed, box, win)).toBe(true);
    expect(isWindowInView(INITIAL_TRANSFORM, box, win)).toBe(false);
  });
  it("zooms out to fit a large window", () => {
    expect(frameWindow(box, { x: 0, y: 0, width: 1600, height: 400 }).scale).toBeCloseTo(0.5);
  });
});

describe("keepInView", () => {
  const box = { left: 0, top: 0, width: 1000, height: 800 };
  const win = { x: 100, y: 100, width: 200, height: 100 };
  it.each([
    ["already in view", { x: 0, y: 0, scale: 1 }, { x: 0, y: 0, scale: 1 }],
    ["left of the view", { x: -1000, y: 0, scale: 1 }, { x: -60, y: 0, scale: 1 }],
    ["right of the view and above it", { x: 500, y: -300, scale: 2 }, { x: 360, y: -160, scale: 2 }],
    ["below the view", { x: 0, y: 900, scale: 0.5 }, { x: 0, y: 660, scale: 0.5 }],
  ])("pans least when the window is %s", (_, from, expected) => {
    expect(keepInView(from, box, win, 40)).toEqual(expected);
  });

  it("shows the top-left corner of a window larger than the view", () => {
    const big = { x: 0, y: 0, width: 3000, height: 3000 };
    expect(keepInView({ x: -500, y: -500, scale: 1 }, box, big, 40)).toEqual({ x: 40, y: 40, scale: 1 });
  });
});

describe("boundsOf", () => {
  it("holds every area, and is null for none", () => {
    expect(boundsOf([])).toBeNull();
    expect(
      boundsOf([
        { x: 10, y: 20, width: 100, height: 50 },
        { x: -30, y: 40, width: 20, height: 200 },
      ]),
    ).toEqual({ x: -30, y: 20, width: 140, height: 220 });
  });
});
