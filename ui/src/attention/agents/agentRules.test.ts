import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { agentOfProcess, rulesFor } from ".";
import type { AgentKind } from "../../agents/agentKind";

const fixture = (name: string) => readFileSync(join(__dirname, "..", "fixtures", name), "utf8");

describe("the agents' waiting screens", () => {
  // asks: a question waits for the user; works: the busy line shows.
  const cases: { kind: AgentKind; file: string; asks: boolean; works: boolean }[] = [
    { kind: "claude", file: "claude-permission.txt", asks: true, works: false },
    { kind: "claude", file: "claude-working.txt", asks: false, works: true },
    { kind: "claude", file: "claude-idle.txt", asks: false, works: false },
    { kind: "codex", file: "codex-approval.txt", asks: true, works: false },
    { kind: "codex", file: "codex-working.txt", asks: false, works: true },
    { kind: "codex", file: "codex-idle.txt", asks: false, works: false },
    { kind: "gemini", file: "gemini-confirm.txt", asks: true, works: false },
    { kind: "gemini", file: "gemini-working.txt", asks: false, works: true },
    { kind: "gemini", file: "gemini-idle.txt", asks: false, works: false },
    { kind: "claude", file: "shell-prompt.txt", asks: false, works: false },
    // Captured from the real CLIs in a 64-column terminal (e2e/realAgents.test.ts writes them).
    ...(["claude", "codex", "gemini"] as const).flatMap((kind) => [
      { kind, file: `real-${kind}-idle.txt`, asks: false, works: false },
      { kind, file: `real-${kind}-working.txt`, asks: false, works: true },
      { kind, file: `real-${kind}-answered.txt`, asks: false, works: false },
      { kind, file: `real-${kind}-permission.txt`, asks: true, works: false },
    ]),
  ];
  for (const { kind, file, asks, works } of cases) {
    it(`${kind}: ${file} ${asks ? "asks" : "does not ask"}${works ? ", busy" : ""}`, () => {
      const screen = fixture(file);
      expect(rulesFor(kind).asksQuestion(screen)).toBe(asks);
      expect(rulesFor(kind).showsWorking(screen)).toBe(works);
    });
  }

  it("does not take the user's own words in the input box for the agent's question", () => {
    expect(rulesFor("claude").asksQuestion("● Done.\n────\n❯ why does the parser fail?\n────")).toBe(false);
    expect(rulesFor("codex").asksQuestion("› can you explain this?\n  ? for shortcuts")).toBe(false);
    expect(rulesFor("gemini").asksQuestion(" > what changed?\n ~/proj   no sandbox")).toBe(false);
  });

  it("sees a question only near the end of the screen", () => {
    const answered = fixture("codex-approval.txt") + "\n• Ran cargo test -p loader\n  └ 14 passed\n".repeat(4);
    expect(rulesFor("codex").asksQuestion(answered)).toBe(false);
  });

  it("takes a plain yes/no question from any agent", () => {
    expect(rulesFor("gemini").asksQuestion("Overwrite notes.md? [y/N] ")).toBe(true);
  });
});

describe("agentOfProcess", () => {
  const cases: { name: string; cmdline: string; agent: AgentKind | null }[] = [
    { name: "claude", cmdline: "claude --resume 1234", agent: "claude" },
    { name: "node", cmdline: "node /home/u/.npm-global/bin/claude", agent: "claude" },
    { name: "node", cmdline: "node /usr/lib/node_modules/@anthropic-ai/claude-code/cli.js", agent: "claude" },
    { name: "codex", cmdline: "/usr/local/lib/codex/codex-x86_64 resume abc", agent: "codex" },
    { name: "node", cmdline: "node /usr/bin/codex", agent: "codex" },
    { name: "gemini", cmdline: "gemini", agent: "gemini" },
    { name: "node", cmdline: "node /opt/node_modules/@google/gemini-cli/dist/index.js", agent: "gemini" },
    { name: "bash", cmdline: "-bash", agent: null },
    { name: "vim", cmdline: "vim claude-notes.md", agent: null },
    { name: "cat", cmdline: "cat codex.log", agent: null },
  ];
  for (const { name, cmdline, agent } of cases) {
    it(`${name} "${cmdline}" is ${agent ?? "no agent"}`, () => {
      expect(agentOfProcess(name, cmdline)).toBe(agent);
    });
  }
});

describe("the agents' window titles", () => {
  it("says waiting for titles that ask for the user", () => {
    expect(rulesFor("claude").titleWaits("Claude: waiting for your input")).toBe(true);
    expect(rulesFor("codex").titleWaits("codex — approval needed")).toBe(true);
    expect(rulesFor("gemini").titleWaits("Action required: confirm shell command")).toBe(true);
    expect(rulesFor("claude").titleWaits("claude ~/project")).toBe(false);
  });
});
