import { describe, expect, it } from "vitest";
import { layoutPage, MAX_BITMAP_SIDE } from "./pdfLayout";

const A4 = { width: 595, height: 842 };

describe("layoutPage", () => {
  it.each([
    // fit width, zoom, device pixel ratio, expected bitmap width
    [500, 1, 1, 500],
    [500, 2, 1, 1000],
    [500, 0.5, 1, 250],
    [500, 1.5, 2, 1500],
    [500, 1, 0.5, 500], // a ratio below 1 never blurs the page further
  ])("fits %d units at zoom %d, ratio %d: a %d pixel wide bitmap", (fit, zoom, ratio, pixels) => {
    const layout = layoutPage(A4, fit, zoom, ratio);
    expect(layout.cssWidth).toBe(fit);
    expect(layout.cssHeight).toBeCloseTo((fit * 842) / 595, 6);
    expect(layout.pixelWidth).toBe(pixels);
    expect(layout.pixelHeight).toBe(Math.round((842 * pixels) / 595));
  });

  it("bounds the bitmap of a huge zoom on a tall page, keeping its proportions", () => {
    const layout = layoutPage({ width: 600, height: 6000 }, 600, 2.5, 2);
    expect(layout.pixelHeight).toBe(MAX_BITMAP_SIDE);
    expect(layout.pixelWidth).toBe(Math.round(MAX_BITMAP_SIDE / 10));
    expect(layout.cssHeight).toBe(6000);
  });

  it("still draws something for a window with no width yet", () => {
    const layout = layoutPage(A4, 0, 1, 1);
    expect(layout.pixelWidth).toBeGreaterThanOrEqual(1);
    expect(layout.pixelHeight).toBeGreaterThanOrEqual(1);
  });
});
