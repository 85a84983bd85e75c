import { describe, expect, it } from "vitest";
import { detectAgentLaunch } from "./detectAgent";

describe("detectAgentLaunch", () => {
  it.each([
    ["codex", "codex"],
    ["codex --model o3", "codex"],
    ["codexx", null],
    ["  claude --resume 1f0e2d3c-aaaa-bbbb-cccc-000000000001  ", "claude"],
    ["claude", "claude"],
    ["claude-dev", null],
    ["Claude", null],
    ["CODEX", null],
    ["gemini", "gemini"],
    ["gemini -p hello", "gemini"],
    ["\tgemini\t", "gemini"],
    ["geminis", null],
    ["npx codex", null],
    ["", null],
    ["   ", null],
  ])("%j starts %s", (line, kind) => {
    expect(detectAgentLaunch(line)).toBe(kind);
  });
});
