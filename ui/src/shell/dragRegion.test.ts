import { describe, expect, it } from "vitest";
import { isDragHandle, type MarkedNode } from "./dragRegion";

function chain(...marks: (string | null)[]): MarkedNode {
  // marks[0] is the outermost element, the last one is the target.
  let parent: MarkedNode | null = null;
  for (const mark of marks) {
    parent = { getAttribute: (name) => (name === "data-drag-region" ? mark : null), parentElement: parent };
  }
  return parent!;
}

describe("isDragHandle", () => {
  it.each([
    ["an unmarked element outside any region", [null, null], false],
    ["the marked element itself", [null, ""], true],
    ["a child of a region", ["", null], true],
    ["a region marked with a value", ["true", null], true],
    ["an element marked false inside a region", ["", "false"], false],
    ["a child of an element marked false inside a region", ["", "false", null], false],
    ["a region inside an element marked false", ["false", "", null], true],
  ] as const)("%s", (_, marks, expected) => {
    expect(isDragHandle(chain(...marks))).toBe(expected);
  });
});
