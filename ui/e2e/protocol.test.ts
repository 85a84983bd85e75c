// The page's list of the protocol (src/bridge/protocol.ts) against the core's
// own description (`tessaloom --print-protocol`, built from its command table
// and its list of events). Any difference either way fails, naming it.

import { beforeAll, describe, expect, it } from "vitest";
import { execFileSync } from "node:child_process";
import { COMMANDS, EVENTS } from "../src/bridge/protocol";

type Arg = { type: string; optional: boolean };
type Description = {
  commands: { name: string; args: ({ name: string } & Arg)[] }[];
  events: string[];
};

function coreDescription(): Description {
  const bin = process.env.TESSALOOM_BIN;
  if (!bin) throw new Error("TESSALOOM_BIN must name the built tessaloom executable");
  return JSON.parse(execFileSync(bin, ["--print-protocol"], { encoding: "utf8", timeout: 30_000 }));
}

function pageCommands(): Map<string, Map<string, Arg>> {
  const commands = new Map<string, Map<string, Arg>>();
  for (const [name, args] of Object.entries(COMMANDS)) {
    const parsed = new Map<string, Arg>();
    for (const [arg, type] of Object.entries(args as Record<string, string>))
      parsed.set(arg, { type: type.replace(/\?$/, ""), optional: type.endsWith("?") });
    commands.set(name, parsed);
  }
  return commands;
}

const describeArg = (arg: Arg) => `${arg.type}${arg.optional ? " (optional)" : ""}`;

/** Every difference between the two lists, one line each. */
function differences(core: Description): string[] {
  const found: string[] = [];
  const page = pageCommands();
  const coreNames = new Set(core.commands.map((command) => command.name));
  for (const name of page.keys())
    if (!coreNames.has(name)) found.push(`command ${name}: in protocol.ts, but the core has no such command`);
  for (const command of core.commands) {
    const pageArgs = page.get(command.name);
    if (!pageArgs) {
      found.push(`command ${command.name}: in the core, missing from protocol.ts`);
      continue;
    }
    const coreArgs = new Map(command.args.map(({ name, ...arg }) => [name, arg]));
    for (const [name, arg] of coreArgs) {
      const pageArg = pageArgs.get(name);
      if (!pageArg) found.push(`command ${command.name}: argument ${name} (${describeArg(arg)}) missing from protocol.ts`);
      else if (pageArg.type !== arg.type || pageArg.optional !== arg.optional)
        found.push(`command ${command.name}: argument ${name} is ${describeArg(arg)} in the core, ${describeArg(pageArg)} in protocol.ts`);
    }
    for (const name of pageArgs.keys())
      if (!coreArgs.has(name)) found.push(`command ${command.name}: argument ${name} in protocol.ts, but the core has no such argument`);
  }
  const pageEvents = new Set<string>(EVENTS);
  for (const event of core.events)
    if (!pageEvents.has(event)) found.push(`event ${event}: the core sends it, missing from protocol.ts`);
  for (const event of pageEvents)
    if (!core.events.includes(event)) found.push(`event ${event}: in protocol.ts, but the core never sends it`);
  return found;
}

describe("the protocol", () => {
  let core: Description;
  beforeAll(() => {
    core = coreDescription();
  });

  it("is the same in the core and in the page, both ways", () => {
    expect(differences(core)).toEqual([]);
  });

  it.each([
    ["a command only the page knows", (d: Description) => d.commands.splice(d.commands.findIndex((c) => c.name === "list_dir"), 1),
      "command list_dir: in protocol.ts, but the core has no such command"],
    ["a command only the core knows", (d: Description) => d.commands.push({ name: "forget_everything", args: [] }),
      "command forget_everything: in the core, missing from protocol.ts"],
    ["a renamed argument", (d: Description) => (d.commands.find((c) => c.name === "write_session")!.args[1].name = "text"),
      "command write_session: argument text (string) missing from protocol.ts"],
    ["a changed type", (d: Description) => (d.commands.find((c) => c.name === "resize_session")!.args[1].type = "u64"),
      "command resize_session: argument cols is u64 in the core, u16 in protocol.ts"],
    ["an argument made optional", (d: Description) => (d.commands.find((c) => c.name === "list_dir")!.args[0].optional = true),
      "command list_dir: argument path is string (optional) in the core, string in protocol.ts"],
    ["an event the page does not list", (d: Description) => d.events.push("terminal:gone"),
      "event terminal:gone: the core sends it, missing from protocol.ts"],
    ["an event the core no longer sends", (d: Description) => d.events.splice(d.events.indexOf("fn-hotkey"), 1),
      "event fn-hotkey: in protocol.ts, but the core never sends it"],
  ])("names %s", (_, change, expected) => {
    // The check itself must see each kind of difference.
    const described = structuredClone(core);
    change(described);
    expect(differences(described)).toContain(expected);
  });
});
