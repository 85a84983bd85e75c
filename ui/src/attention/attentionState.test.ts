import { describe, expect, it } from "vitest";
import { QUIET_MS, initialAttention, nextAttention, type Attention, type AttentionSignal, type TerminalAttention } from "./attentionState";

// Each kind of signal without its time (Omit over the union, member by member).
type Step = (AttentionSignal extends infer S ? (S extends AttentionSignal ? Omit<S, "at"> : never) : never) & { after?: number };

// Runs the steps from a fresh terminal, each `after` ms (default 100) after the last.
function run(steps: Step[]): TerminalAttention {
  let at = 1000;
  let state = initialAttention(at);
  for (const { after = 100, ...signal } of steps) {
    at += after;
    state = nextAttention(state, { ...signal, at } as AttentionSignal);
  }
  return state;
}

const shell: Step = { type: "process", name: "bash", cmdline: "bash -l -i" };
const claude: Step = { type: "process", name: "claude", cmdline: "claude" };
const vim: Step = { type: "process", name: "vim", cmdline: "vim notes.md" };
const output: Step = { type: "output" };
const quiet = (screen: string): Step => ({ type: "tick", screen, after: QUIET_MS });
const seen = (screen = "", after?: number): Step => ({ type: "seen", screen, after });
const QUESTION = "Edit parser.ts\nDo you want to proceed?\n❯ 1. Yes\n  2. No";

describe("attention", () => {
  const cases: { name: string; steps: Step[]; expected: Attention; message?: string }[] = [
    { name: "a new shell is idle", steps: [shell], expected: "idle" },
    { name: "output makes it work", steps: [shell, output], expected: "working" },
    { name: "a shell whose output stopped is idle again", steps: [shell, output, quiet("$ ")], expected: "idle" },
    { name: "a running program works even when quiet", steps: [vim, quiet("~\n~")], expected: "working" },
    { name: "a bell from a program waits", steps: [vim, { type: "bell" }], expected: "waiting", message: "rang the bell" },
    { name: "a bell at the shell prompt is a completion miss", steps: [shell, { type: "bell" }], expected: "idle" },
    {
      name: "an OSC 9 notification waits with its text",
      steps: [claude, { type: "notification", title: "", body: "Claude needs your permission" }],
      expected: "waiting",
      message: "Claude needs your permission",
    },
    {
      name: "an agent that went quiet at a question waits",
      steps: [claude, output, quiet("Edit parser.ts\nDo you want to proceed?\n")],
      expected: "waiting",
      message: "Do you want to proceed?",
    },
    {
      name: "an agent that went quiet elsewhere is done",
      steps: [claude, output, quiet("All tests pass.\n> ")],
      expected: "done",
      message: ">",
    },
    { name: "an agent quiet before any output is idle, not done", steps: [claude, quiet("> ")], expected: "idle" },
    { name: "an agent still printing is working", steps: [claude, output, { type: "tick", screen: "Proceed?", after: QUIET_MS - 200 }], expected: "working" },
    {
      name: "a quiet agent whose busy line still shows is working",
      steps: [claude, output, quiet("✻ Thinking… (3s)\n❯\n  esc to interrupt")],
      expected: "working",
    },
    {
      name: "a title that says so waits",
      steps: [claude, { type: "title", title: "claude: waiting for your input" }],
      expected: "waiting",
    },
    { name: "an ordinary title changes nothing", steps: [claude, output, { type: "title", title: "claude ~/src" }], expected: "working" },
    { name: "output while waiting keeps it waiting", steps: [vim, { type: "bell" }, output], expected: "waiting" },
    { name: "looking clears a program's bell", steps: [vim, { type: "bell" }, seen()], expected: "working" },
    { name: "looking clears an agent's notification when nothing on the screen asks", steps: [claude, output, { type: "bell" }, seen("❯ ", QUIET_MS)], expected: "idle" },
    { name: "looking does not answer a question on the screen", steps: [claude, output, quiet(QUESTION), seen(QUESTION)], expected: "waiting" },
    { name: "looking does not answer a notified question", steps: [claude, output, { type: "bell" }, seen(QUESTION)], expected: "waiting" },
    { name: "typing answers the question", steps: [claude, output, quiet(QUESTION), { type: "input" }], expected: "idle" },
    { name: "typing answers it while the agent still prints", steps: [claude, output, quiet(QUESTION), output, { type: "input" }], expected: "working" },
    {
      name: "an agent that moved on from its question and finished unseen is done",
      steps: [claude, output, quiet(QUESTION), output, quiet("● Created the file.\n❯ ")],
      expected: "done",
      message: "❯",
    },
    {
      name: "an agent that moved on from its question works while its busy line shows",
      steps: [claude, output, quiet(QUESTION), output, { type: "tick", screen: "✻ Working…\n  esc to interrupt", after: 100 }],
      expected: "working",
    },
    {
      name: "a notification that the turn ended, quiet with no question on the screen, is done",
      steps: [claude, output, { type: "notification", title: "", body: "Turn complete" }, quiet("● All pass.\n❯ ")],
      expected: "done",
      message: "Turn complete",
    },
    {
      name: "a notified question stays waiting once quiet",
      steps: [claude, output, { type: "notification", title: "", body: "Needs permission" }, quiet(QUESTION)],
      expected: "waiting",
      message: "Needs permission",
    },
    { name: "a redrawn question still waits", steps: [claude, output, quiet(QUESTION), output, quiet(QUESTION)], expected: "waiting" },
    { name: "looking clears done back to the shell", steps: [claude, output, quiet("> "), shell, seen()], expected: "idle" },
    { name: "looking at an agent that finished makes it idle at its prompt", steps: [claude, output, quiet("All tests pass.\n> "), seen("All tests pass.\n> ")], expected: "idle" },
    {
      name: "a redraw that leaves the screen as the user saw it is not done",
      steps: [claude, output, quiet("All pass.\n> "), seen("All pass.\n> "), output, quiet("All pass.   \n\n> ")],
      expected: "idle",
    },
    {
      name: "new words on the screen after the user looked are done",
      steps: [claude, output, quiet("All pass.\n> "), seen("All pass.\n> "), output, quiet("All pass.\nAlso: lint is clean.\n> ")],
      expected: "done",
    },
    { name: "a program's end leaves the shell idle", steps: [vim, shell], expected: "idle" },
    { name: "a question ends with the agent that asked it", steps: [claude, output, quiet(QUESTION), shell], expected: "idle" },
    { name: "a finished turn stays to be seen after the agent ends", steps: [claude, output, quiet("Done.\n> "), shell], expected: "done" },
    { name: "an exited shell stays exited", steps: [shell, { type: "exit", exit: { code: 0, signal: null } }, output, seen()], expected: "exited" },
  ];
  for (const { name, steps, expected, message } of cases) {
    it(name, () => {
      const state = run(steps);
      expect(state.attention).toBe(expected);
      if (message !== undefined) expect(state.message).toBe(message);
    });
  }

  it("knows the agent and the program from the foreground process", () => {
    expect(run([{ type: "process", name: "node", cmdline: "node /usr/bin/claude" }])).toMatchObject({ process: "node", agent: "claude", atShell: false });
    expect(run([claude, shell])).toMatchObject({ process: "bash", agent: null, atShell: true });
  });

  it("keeps the time a terminal started waiting while it goes on waiting", () => {
    const first = run([vim, { type: "bell" }]);
    const later = nextAttention(first, { type: "bell", at: first.since + 5000 });
    expect(later.since).toBe(first.since);
  });

  it("records how the shell ended", () => {
    expect(run([{ type: "exit", exit: { code: null, signal: 9 } }]).exit).toEqual({ code: null, signal: 9 });
  });
});
