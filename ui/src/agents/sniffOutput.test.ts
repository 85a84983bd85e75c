import { describe, expect, it } from "vitest";
import { sniffAgentKind } from "./sniffOutput";

describe("sniffAgentKind", () => {
  it.each([
    [">_ OpenAI Codex (v0.40)", "codex"],
    ["openai codex", "codex"],
    ["  model:     o4-mini", "codex"],
    ["Tip: press Esc twice to edit", "codex"],
    ["using gpt-5-codex high", "codex"],
    ["GPT-5 is the CODEX model", "codex"],
    ["Use /fork to branch", "codex"],
    ["use /fork to branch", null],
    // "codex" on the line after the model name does not count.
    ["gpt-5\ncodex", null],
    // The Codex rules come first, even when Claude is on screen too.
    ["Welcome to Claude Code\nmodel: sonnet", "codex"],
    ["Welcome to CLAUDE Code", "claude"],
    ["$ claude", "claude"],
    // Claude is tested before Gemini.
    ["gemini and claude", "claude"],
    ["Gemini CLI", "gemini"],
    ["$ ls\nREADME.md", null],
    ["", null],
  ])("%j is %s", (text, kind) => {
    expect(sniffAgentKind(text)).toBe(kind);
  });
});
