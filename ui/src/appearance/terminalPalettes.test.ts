import { describe, expect, it } from "vitest";
import { contrastRatio } from "./contrast";
import { FILL_COLOURS, TERMINAL_PALETTES, type PaletteColour } from "./terminalPalettes";
import { effectiveTheme, type Theme } from "./themeChoice";

describe("contrastRatio", () => {
  it.each([
    ["#000000", "#ffffff", 21],
    ["#ffffff", "#ffffff", 1],
    ["#777777", "#ffffff", 4.48],
  ])("%s on %s is %d:1", (a, b, ratio) => {
    expect(contrastRatio(a, b)).toBeCloseTo(ratio, 1);
    expect(contrastRatio(b, a)).toBeCloseTo(ratio, 1);
  });
});

describe.each(["dark", "light"] as Theme[])("the %s terminal palette", (theme) => {
  const palette = TERMINAL_PALETTES[theme];
  const textColours = (Object.keys(palette) as (keyof typeof palette)[]).filter(
    (name): name is PaletteColour => name !== "selectionBackground" && !FILL_COLOURS[theme].includes(name as PaletteColour),
  );

  it("has 16 colours besides text, cursor and selection", () => {
    expect(Object.keys(palette)).toHaveLength(21);
  });

  it.each(textColours)("reads %s at 4.5:1 or better on the background", (name) => {
    expect(contrastRatio(palette[name], palette.background)).toBeGreaterThanOrEqual(4.5);
  });

  it("draws the cursor's cell readably", () => {
    expect(contrastRatio(palette.cursorAccent, palette.cursor)).toBeGreaterThanOrEqual(4.5);
  });
});

describe("effectiveTheme", () => {
  it.each([
    ["system", true, "dark"],
    ["system", false, "light"],
    ["dark", false, "dark"],
    ["light", true, "light"],
  ] as const)("%s with the desktop preferring dark=%s draws %s", (choice, prefersDark, theme) => {
    expect(effectiveTheme(choice, prefersDark)).toBe(theme);
  });
});
