// `tessaloom ctl` against a served core whose page runs in Debian's chromium:
// the command line finds the instance through its runtime file (or --url),
// the core relays each request to the page, and the page's canvas answers.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { spawnSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { launchBrowser, openPage, pollFor, startCore, type Core } from "./harness";
import { openEmptyCanvas, waitForWindowCount, windows } from "./canvasPage";
import { runCtl, type CtlOutcome } from "./ctlProcess";

let runtime: string;
let core: Core;
let browser: Browser;
let page: Page | null = null;

function binary(): string {
  return process.env.TESSALOOM_BIN!;
}

/** Runs `tessaloom ctl ARGS` as a script would, finding the instance in `runtimeDir`. */
function ctl(args: string[], runtimeDir = runtime): Promise<CtlOutcome> {
  return runCtl(runtimeDir, args);
}

async function ok(args: string[]): Promise<string> {
  const outcome = await ctl(args);
  expect(outcome, `ctl ${args.join(" ")}`).toMatchObject({ status: 0, stderr: "" });
  return outcome.stdout;
}

function instanceFile(): string {
  return join(runtime, "tessaloom", `${core.process.pid}.json`);
}

/** A loopback port that nothing listens on. */
async function closedPort(): Promise<number> {
  const server = createServer();
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as { port: number };
  await new Promise((resolve) => server.close(resolve));
  return port;
}

beforeAll(async () => {
  runtime = mkdtempSync(join(tmpdir(), "loomdeck-runtime-"));
  core = await startCore({ env: { XDG_RUNTIME_DIR: runtime, TESSALOOM_URL: "" } });
  browser = await launchBrowser();
});

afterAll(async () => {
  await page?.close();
  await browser?.close();
  await core?.stop();
});

describe("tessaloom ctl", () => {
  it("finds the instance through a private runtime file, and says so when no page is open", async () => {
    await pollFor(() => existsSync(instanceFile()), "the runtime file");
    expect(statSync(instanceFile()).mode & 0o777).toBe(0o600);
    expect(statSync(join(runtime, "tessaloom")).mode & 0o777).toBe(0o700);
    expect(JSON.parse(readFileSync(instanceFile(), "utf8"))).toMatchObject({ pid: core.process.pid, port: core.port, token: core.token });

    expect(await ctl(["list"])).toEqual({
      status: 3,
      stdout: "",
      stderr: "tessaloom ctl: no Loomdeck page is open: the command line acts on the canvas of an open window or page\n",
    });
  });

  it("spawns, lists, runs, waits and reads on the page's canvas", async () => {
    page = await openPage(browser, core);
    const folder = mkdtempSync(join(core.home, "ctl-"));
    await openEmptyCanvas(page, folder);

    const id = (await ok(["spawn", "--name", "alpha"])).trim();
    const [alpha] = await waitForWindowCount(page, 1);
    expect(alpha).toMatchObject({ id, name: "alpha", sessionId: id });

    const listed = JSON.parse(await ok(["list", "--json"]));
    expect(listed).toEqual({ terminals: [{ id, sessionId: id, name: "alpha", index: 1, active: true }] });
    expect(await ok(["list"])).toBe(`   #  NAME   ID\n * 1  alpha  ${id}\n`);

    // The marker is computed by the shell, so the typed command line does not hold it.
    expect(await ok(["run", "alpha", "printf 'mark-%s\\n' $((6*7))"])).toBe("");
    expect(await ok(["wait", "ALPHA", "--for", "mark-42", "--timeout", "20"])).toBe("mark-42\n");
    expect((await ok(["read", "1", "--lines", "50"])).split("\n")).toContain("mark-42");
    const read = JSON.parse(await ok(["--json", "read", id, "--lines", "1"]));
    expect(read).toMatchObject({ id, name: "alpha" });
    expect(read.lines).toHaveLength(1);

    // The shell knows its terminal, and a script inside it can act on it.
    const inside = join(folder, "inside.txt");
    await ok(["run", "1", `"${binary()}" ctl read "$LOOMDECK_TERMINAL" --lines 200 > '${inside}'; echo "me=$LOOMDECK_TERMINAL"`]);
    await ok(["wait", "alpha", "--for", `me=${id}`, "--timeout", "20"]);
    expect(readFileSync(inside, "utf8")).toContain("mark-42");

    // A second terminal in a folder of the caller's choosing, renamed, then closed.
    const sub = join(folder, "sub");
    mkdirSync(sub);
    const beta = (await ok(["spawn", "--cwd", sub])).trim();
    await waitForWindowCount(page, 2);
    await ok(["rename", "2", "beta"]);
    await ok(["run", "beta", "pwd"]);
    expect(await ok(["wait", "beta", "--for", sub, "--timeout", "20"])).toBe(`${sub}\n`);
    await ok(["focus", "alpha"]);
    expect((await windows(page)).map((w) => w.name)).toEqual(["alpha", "beta"]);
    await ok(["close", beta]);
    await waitForWindowCount(page, 1);
  });

  it("submits what it runs in an agent that takes text and Enter arriving together for a paste", async () => {
    const agent = (await ok(["spawn", "--name", "agent"])).trim();
    const fakeCodex = join(process.cwd(), "e2e", "fake-agents", "codex");
    await ok(["run", "agent", `'${fakeCodex}' --no-thread-row`]);
    await ok(["wait", "agent", "--for", ">_ OpenAI Codex (fake)", "--timeout", "20"]);
    await ok(["run", "agent", "say hi again"]);
    expect(await ok(["wait", "agent", "--for", "fake codex heard:", "--timeout", "20"])).toBe("fake codex heard: say hi again\n");
    await ok(["close", agent]);
    await waitForWindowCount(page!, 1);
  });

  it("gives clear errors and a non-zero status for bad targets, timeouts and bad usage", async () => {
    expect(await ctl(["read", "nope"])).toEqual({
      status: 1,
      stdout: "",
      stderr: 'tessaloom ctl: no terminal matches "nope" (tessaloom ctl list shows them)\n',
    });
    expect(await ctl(["wait", "1", "--for", "never-printed", "--timeout", "0.3"])).toEqual({
      status: 4,
      stdout: "",
      stderr: 'tessaloom ctl: timed out after 0.3 s: "never-printed" did not appear in 1\n',
    });
    expect(await ctl(["run", "1"])).toEqual({ status: 2, stdout: "", stderr: "tessaloom ctl: run needs COMMAND\n" });
  });

  it("reaches a served instance by its URL, and finds none in an empty or stale runtime folder", async () => {
    const empty = mkdtempSync(join(tmpdir(), "loomdeck-runtime-"));
    const byUrl = await ctl(["--url", core.url, "list", "--json"], empty);
    expect(byUrl.status).toBe(0);
    expect(JSON.parse(byUrl.stdout).terminals).toHaveLength(1);

    expect(await ctl(["list"], empty)).toEqual({
      status: 3,
      stdout: "",
      stderr: `tessaloom ctl: no running Loomdeck found in ${empty}/tessaloom; start tessaloom, or pass --url\n`,
    });

    // A file of a live process whose port refuses, and one of a dead process.
    mkdirSync(join(empty, "tessaloom"), { mode: 0o700 });
    const port = await closedPort();
    const record = { mode: 0o600 };
    writeFileSync(join(empty, "tessaloom", "1.json"), JSON.stringify({ pid: process.pid, port, token: "t", startedMs: 1 }), record);
    const dead = spawnSync("true").pid!;
    writeFileSync(join(empty, "tessaloom", "2.json"), JSON.stringify({ pid: dead, port: core.port, token: core.token, startedMs: 2 }), record);
    expect(await ctl(["list"], empty)).toEqual({
      status: 3,
      stdout: "",
      stderr:
        `tessaloom ctl: no running Loomdeck found in ${empty}/tessaloom (the last one tried: connect to 127.0.0.1:${port}: ` +
        "Connection refused); start tessaloom, or pass --url\n",
    });
  });

  it.runIf(process.getuid?.() === 0)("refuses a runtime folder that another user made", async () => {
    const parent = mkdtempSync(join(tmpdir(), "loomdeck-runtime-"));
    chmodSync(parent, 0o777);
    const folder = join(parent, "tessaloom");
    const made = spawnSync("setpriv", ["--reuid", "65534", "--regid", "65534", "--clear-groups", "mkdir", "-m", "0777", folder]);
    expect(made.status, made.stderr.toString()).toBe(0);
    writeFileSync(join(folder, "1.json"), JSON.stringify({ pid: core.process.pid, port: core.port, token: core.token, startedMs: 1 }), { mode: 0o600 });
    expect(await ctl(["list"], parent)).toEqual({
      status: 3,
      stdout: "",
      stderr: `tessaloom ctl: the runtime folder ${folder} belongs to uid 65534, not to you; another user may have put files in it (remove it, and it is made again)\n`,
    });
  });

  it("removes its runtime file when it exits", async () => {
    await page?.close();
    page = null;
    expect(existsSync(instanceFile())).toBe(true);
    await core.stop();
    expect(core.process.exitCode).toBe(0);
    expect(existsSync(instanceFile())).toBe(false);
  });
});
