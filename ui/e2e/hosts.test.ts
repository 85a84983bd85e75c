// Terminals on other machines, end to end: a real `tessaloom --serve` whose
// ssh is a stand-in (TESSALOOM_SSH) that runs the remote command on this
// machine, as the host's user would, in a home folder of that host's own and
// with a runtime folder of its own, so each "host" has its own
// `tessaloom-server --daemon`. Everything else is real: the local core's ssh
// link and /host splice, the remote server, the page's link per host.
//
// Needs `tessaloom-server` built beside TESSALOOM_BIN.

import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { launchBrowser, openPage, pollFor, startCore, type Core } from "./harness";
import { openEmptyCanvas, recentLines, screenText, typeInto, waitForPrompt, waitForWindowCount, windows } from "./canvasPage";
import { sshdAvailable, startSshServer, type SshServer } from "./sshServer";

let core: Core;
let browser: Browser;
let page: Page;
let remotes: string;

// The stand-in for ssh: `ssh [options] -- HOST COMMAND`. The host "bare" has
// no tessaloom-server on its PATH; the others find the one built beside
// TESSALOOM_BIN. Each run writes its process id, for a test to cut the link.
function fakeSsh(serverDir: string): string {
  const script = join(remotes, "ssh");
  writeFileSync(
    script,
    `#!/bin/sh
while [ $# -gt 0 ] && [ "$1" != "--" ]; do shift; done
shift
host=$1
shift
home="${remotes}/homes/$host"
mkdir -p "$home/run"
chmod 700 "$home/run"
echo $$ > "${remotes}/pid-$host"
cd "$home" || exit 255
export HOME="$home" XDG_RUNTIME_DIR="$home/run" SHELL=/bin/bash
if [ "$host" = bare ]; then PATH=/usr/bin:/bin; else PATH="${serverDir}:/usr/bin:/bin"; fi
export PATH
exec /bin/sh -c "$*"
`,
  );
  chmodSync(script, 0o755);
  return script;
}

beforeAll(async () => {
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
});

/**
 * Ends, by pid, every `tessaloom-server --daemon` whose runtime folder lies
 * under `folder`: a daemon outlives its links for its grace period, longer
 * than a test should leave it running.
 */
async function endDaemonsUnder(folder: string): Promise<void> {
  const ended: number[] = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const command = readFileSync(`/proc/${entry}/cmdline`, "utf8");
      if (!command.includes("--daemon") || !command.includes("tessaloom-server")) continue;
      const environment = readFileSync(`/proc/${entry}/environ`, "utf8").split("\0");
      if (environment.some((variable) => variable.startsWith("XDG_RUNTIME_DIR=" + folder))) {
        process.kill(Number(entry), "SIGTERM");
        ended.push(Number(entry));
      }
    } catch {
      // Gone meanwhile, or not ours to read.
    }
  }
  // Its shells may still be writing into the folder until it is gone.
  await pollFor(() => ended.every((pid) => !existsSync(`/proc/${pid}`)), "the test hosts' servers to end");
}

afterEach(async () => {
  await page?.close().catch(() => {});
  await core?.stop();
  if (remotes) {
    await endDaemonsUnder(remotes);
    rmSync(remotes, { recursive: true, force: true });
  }
});

async function startWithHosts(): Promise<void> {
  remotes = mkdtempSync(join(tmpdir(), "loomdeck-remotes-"));
  const serverDir = dirname(process.env.TESSALOOM_BIN ?? "");
  if (!existsSync(join(serverDir, "tessaloom-server"))) throw new Error(`no tessaloom-server beside ${process.env.TESSALOOM_BIN}`);
  core = await startCore({ env: { TESSALOOM_SSH: fakeSsh(serverDir) } });
  page = await openPage(browser, core);
  await openEmptyCanvas(page, mkdtempSync(join(core.home, "project-")));
}

/** Opens a terminal on `host` through the top bar's host menu, typed into its field; answers its window. */
async function terminalOn(host: string) {
  const before = (await windows(page)).length;
  await page.locator('[data-role="pick-host"]').click();
  await page.locator('[data-role="host-field"]').fill(host);
  await page.locator('[data-role="host-field-open"]').click();
  const list = await waitForWindowCount(page, before + 1);
  const win = list.at(-1)!;
  await waitForPrompt(page, win.sessionId!);
  return win;
}

async function waitForScreen(sessionId: string, pattern: RegExp, what: string) {
  await pollFor(async () => pattern.test(await screenText(page, sessionId)), what, 20_000);
}

describe("a terminal on another host", () => {
  it("runs there, names its host in its title and the sidebar, and is remembered as the top bar's pick", async () => {
    await startWithHosts();
    const win = await terminalOn("build");
    expect(win.host).toBe("build");
    await typeInto(page, win.sessionId!, "echo at:$HOME\n");
    await waitForScreen(win.sessionId!, new RegExp(`at:${remotes}/homes/build`), "the remote home in the terminal");
    await expect(page.locator(`[data-window-id="${win.id}"] [data-role="window-host"]`).textContent()).resolves.toBe("build");
    await expect(page.locator('[data-role="new-terminal"]').textContent()).resolves.toBe("+ Terminal on build");
    await expect(page.locator('.session-host[data-host="build"] .session-row').count()).resolves.toBe(1);
  });

  it("comes back after its link drops: the notice counts down, and the same shell is taken back", async () => {
    await startWithHosts();
    const win = await terminalOn("build");
    await typeInto(page, win.sessionId!, "kept=yes\n");
    // Cut the link: the stand-in ssh (the local core's child) ends.
    process.kill(Number(readFileSync(join(remotes, "pid-build"), "utf8")), "SIGKILL");
    await page.locator(`[data-window-id="${win.id}"] [data-role="host-notice"]`).waitFor();
    await expect(page.locator(`[data-window-id="${win.id}"] [data-role="host-notice"]`).textContent()).resolves.toMatch(
      /^connection to build lost — reconnecting in \d+ s/,
    );
    await page.locator(`[data-window-id="${win.id}"] [data-role="host-notice"]`).waitFor({ state: "detached", timeout: 20_000 });
    await typeInto(page, win.sessionId!, "echo still:$kept\n");
    await waitForScreen(win.sessionId!, /still:yes/, "the same shell after the reconnection");
  });

  it("offers to install the server on a host that lacks it, then opens the terminal there", async () => {
    await startWithHosts();
    await page.locator('[data-role="pick-host"]').click();
    await page.locator('[data-role="host-field"]').fill("bare");
    await page.locator('[data-role="host-field-open"]').click();
    await page.locator('[data-role="host-problem"]').waitFor();
    await expect(page.locator('[data-role="host-error"]').textContent()).resolves.toBe("tessaloom-server is not installed on bare");
    await page.getByRole("button", { name: "Install on bare" }).click();
    const [win] = await waitForWindowCount(page, 1);
    expect(win.host).toBe("bare");
    await waitForPrompt(page, win.sessionId!);
    expect(existsSync(join(remotes, "homes/bare/.local/bin/tessaloom-server"))).toBe(true);
  });

  it("refuses a typed name that is no host name, in the core's words, before any ssh", async () => {
    await startWithHosts();
    await page.locator('[data-role="pick-host"]').click();
    await page.locator('[data-role="host-field"]').fill("build;reboot");
    await page.locator('[data-role="host-field-open"]').click();
    await expect(page.locator('[data-role="host-field-error"]').textContent()).resolves.toBe("build;reboot is not a host name: the character ; is not allowed");
    expect(existsSync(join(remotes, "pid-build;reboot"))).toBe(false);
  });
});

// The same through the user's own OpenSSH client and a real sshd on
// 127.0.0.1: the core runs `ssh` with a configuration that names the test
// server `testhost` (and `refused`, whose key the server does not know).
describe.skipIf(!sshdAvailable())("a terminal through a real sshd", () => {
  let sshd: SshServer;

  beforeAll(async () => {
    sshd = await startSshServer();
  });

  afterAll(async () => {
    await sshd?.stop();
  });

  async function startWithSshd(): Promise<string> {
    remotes = mkdtempSync(join(tmpdir(), "loomdeck-remotes-"));
    const remoteHome = join(remotes, "remote-home");
    const runtime = join(remotes, "run");
    mkdirSync(remoteHome);
    mkdirSync(runtime, { mode: 0o700 });
    const home = mkdtempSync(join(tmpdir(), "loomdeck-home-"));
    mkdirSync(join(home, ".ssh"), { recursive: true });
    writeFileSync(join(home, ".ssh", "config"), readFileSync(sshd.config));
    // The remote command is read by the remote user's shell; here it gives
    // the server there a home and runtime folder of the test's own.
    const server = join(dirname(process.env.TESSALOOM_BIN ?? ""), "tessaloom-server");
    mkdirSync(join(home, ".config", "loomdeck"), { recursive: true });
    writeFileSync(
      join(home, ".config", "loomdeck", "settings.json"),
      JSON.stringify({ "hosts.remoteCommand": `HOME=${remoteHome} XDG_RUNTIME_DIR=${runtime} ${server} --stdio` }),
    );
    core = await startCore({ home, env: { TESSALOOM_SSH: sshd.sshWrapper, XDG_CONFIG_HOME: join(home, ".config") } });
    page = await openPage(browser, core);
    await openEmptyCanvas(page, mkdtempSync(join(core.home, "project-")));
    return remoteHome;
  }

  /** The local core's ssh to the test server, found by the configuration it was given. */
  function sshClientPids(): number[] {
    const pids: number[] = [];
    for (const entry of readdirSync("/proc")) {
      if (!/^\d+$/.test(entry)) continue;
      try {
        const command = readFileSync(`/proc/${entry}/cmdline`, "utf8").split("\0");
        if (command[0] === "ssh" && command.includes(sshd.config) && command.includes("testhost")) pids.push(Number(entry));
      } catch {
        // Gone meanwhile.
      }
    }
    return pids;
  }

  async function terminalOnTesthost() {
    await page.locator('[data-role="pick-host"]').click();
    // Listed from ~/.ssh/config.
    await page.locator('[data-role="host-menu"] [data-host="testhost"]').click();
    const [win] = await waitForWindowCount(page, 1);
    await waitForPrompt(page, win.sessionId!);
    return win;
  }

  it("runs a shell there, and opens a file of that machine in the viewer", async () => {
    const remoteHome = await startWithSshd();
    writeFileSync(join(remoteHome, "notes.txt"), "written on the other machine\n");
    const win = await terminalOnTesthost();
    expect(win.host).toBe("testhost");
    await typeInto(page, win.sessionId!, "echo via:${SSH_CONNECTION%% *} home:$HOME\n");
    await waitForScreen(win.sessionId!, new RegExp(`via:127\\.0\\.0\\.1 home:${remoteHome}`), "the shell on the ssh side");

    await page.locator(".sidebar-handle").click();
    await page.locator('.session-host[data-host="testhost"] [data-role="host-files"]').click();
    await page.locator(`[data-role="host-folder-tree"] [data-path="${join(remoteHome, "notes.txt")}"]`).click();
    const file = await pollFor(async () => (await windows(page)).find((entry) => entry.type === "file"), "a file window");
    expect(file.path).toBe(join(remoteHome, "notes.txt"));
    await pollFor(
      async () => ((await page.locator(`[data-window-id="${file.id}"]`).textContent()) ?? "").includes("written on the other machine"),
      "the remote file's text in the viewer",
    );
  });

  it("comes back whole when the ssh connection is killed in the middle of a flood", async () => {
    await startWithSshd();
    const win = await terminalOnTesthost();
    await typeInto(page, win.sessionId!, "seq 1 200000; echo flood-$((6*7))\n");
    await pollFor(async () => /^\d{3,}$/m.test(await screenText(page, win.sessionId!)), "the flood under way");
    const pids = sshClientPids();
    expect(pids).toHaveLength(1);
    process.kill(pids[0], "SIGKILL");
    await page.locator(`[data-window-id="${win.id}"] [data-role="host-notice"]`).waitFor();
    await page.locator(`[data-window-id="${win.id}"] [data-role="host-notice"]`).waitFor({ state: "detached", timeout: 30_000 });
    await waitForScreen(win.sessionId!, /flood-42/, "the end of the flood after the reconnection");
    // The lines before the end arrive once each and in order: no gap, no duplicate.
    const lines = (await recentLines(page, win.sessionId!, 60)).map((line) => line.trim()).filter((line) => line !== "");
    const end = lines.indexOf("flood-42");
    const numbers = lines.slice(Math.max(0, end - 40), end).map(Number);
    expect(numbers.at(-1)).toBe(200000);
    expect(numbers).toEqual(numbers.map((_, index) => 200000 - numbers.length + 1 + index));
    expect(sshClientPids()).toHaveLength(1);
  });

  it("says why a host refuses the key, in ssh's words", async () => {
    await startWithSshd();
    await page.locator('[data-role="pick-host"]').click();
    await page.locator('[data-role="host-menu"] [data-host="refused"]').click();
    await page.locator('[data-role="host-problem"]').waitFor({ timeout: 20_000 });
    await expect(page.locator('[data-role="host-error"]').textContent()).resolves.toMatch(/^cannot reach refused: .*Permission denied/);
  });
});
