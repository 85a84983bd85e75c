import { describe, expect, it } from "vitest";
import { pairDiffRows, parseDiffRows } from "./diffRows";

// Two hunks: a changed line with context, then a removal, two additions and
// git's note on the last line.
const DIFF = [
  "@@ -1,4 +1,4 @@",
  " first",
  "-old second",
  "+new second",
  " third",
  " ",
  "@@ -10,3 +10,4 @@ function tail() {",
  " ten",
  "-eleven",
  "+eleven a",
  "+eleven b",
  " twelve",
  "\\ No newline at end of file",
  "",
].join("\n");

describe("parseDiffRows", () => {
  it("numbers each line on the sides it belongs to, from each hunk's header", () => {
    const rows = parseDiffRows(DIFF);
    expect(rows.map((row) => [row.kind, row.text, row.oldLine, row.newLine])).toEqual([
      ["hunk", "@@ -1,4 +1,4 @@", undefined, undefined],
      ["context", "first", 1, 1],
      ["removed", "old second", 2, undefined],
      ["added", "new second", undefined, 2],
      ["context", "third", 3, 3],
      ["context", "", 4, 4],
      ["hunk", "@@ -10,3 +10,4 @@ function tail() {", undefined, undefined],
      ["context", "ten", 10, 10],
      ["removed", "eleven", 11, undefined],
      ["added", "eleven a", undefined, 11],
      ["added", "eleven b", undefined, 12],
      ["context", "twelve", 12, 13],
      ["note", "\\ No newline at end of file", undefined, undefined],
    ]);
  });

  it("reads a new file's single-number header and an empty diff", () => {
    expect(parseDiffRows("@@ -0,0 +1 @@\n+only\n").map((row) => [row.kind, row.newLine])).toEqual([
      ["hunk", undefined],
      ["added", 1],
    ]);
    expect(parseDiffRows("")).toEqual([]);
  });
});

describe("pairDiffRows", () => {
  it("faces each run of removed lines with the added lines that replace it; context on both sides", () => {
    const pairs = pairDiffRows(parseDiffRows(DIFF));
    const shown = pairs.map((pair) =>
      pair.kind === "lines" ? [pair.left?.text ?? null, pair.right?.text ?? null] : [pair.kind],
    );
    expect(shown).toEqual([
      ["hunk"],
      ["first", "first"],
      ["old second", "new second"],
      ["third", "third"],
      ["", ""],
      ["hunk"],
      ["ten", "ten"],
      ["eleven", "eleven a"],
      [null, "eleven b"],
      ["twelve", "twelve"],
      ["note"],
    ]);
  });

  it("does not pair an addition with a removal that follows it", () => {
    const rows = parseDiffRows("@@ -1,1 +1,1 @@\n+added first\n-removed after\n");
    const shown = pairDiffRows(rows).map((pair) => (pair.kind === "lines" ? [pair.left?.text ?? null, pair.right?.text ?? null] : [pair.kind]));
    expect(shown).toEqual([["hunk"], [null, "added first"], ["removed after", null]]);
  });
});
