import { describe, expect, it } from "vitest";
import { reviewPrompt, type ReviewComment } from "./reviewPrompt";

const comment = (fields: Partial<ReviewComment>): ReviewComment => ({ path: "src/a.ts", from: 1, to: 1, old: false, text: "x", ...fields });

describe("reviewPrompt", () => {
  it("names each comment's file and line or range, numbered, as one line", () => {
    const prompt = reviewPrompt([
      comment({ from: 12, to: 12, text: "check for null here" }),
      comment({ path: "src/b.ts", from: 7, to: 3, text: "split this\nfunction,\r\n  please" }),
      comment({ path: "src/c.ts", from: 4, to: 4, old: true, text: "why was this removed?" }),
    ]);
    expect(prompt).toBe(
      "Review comments on your changes: (1) src/a.ts line 12: check for null here " +
        "(2) src/b.ts lines 3-7: split this function, please (3) src/c.ts removed line 4: why was this removed?",
    );
    expect(prompt).not.toMatch(/[\r\n]/);
  });

  it("leaves out comments without text, and is empty when none is left", () => {
    expect(reviewPrompt([comment({ text: "  \n " }), comment({ from: 2, to: 2, text: "ok" })])).toBe(
      "Review comments on your changes: (1) src/a.ts line 2: ok",
    );
    expect(reviewPrompt([comment({ text: "" })])).toBe("");
    expect(reviewPrompt([])).toBe("");
  });
});
