// Terminals on other machines, end to end: a real `tessaloom --serve` whose
// ssh is a stand-in (TESSALOOM_SSH) that runs the remote command on this
// machine, as the host's user would, in a home folder of that host's own and
// with a runtime folder of its own, so each "host" has its own
// `tessaloom-server --daemon`. Everything else is real: the local core's ssh
// link and /host splice, the remote server, the page's link per host.
//
// Needs `tessaloom-server` built beside TESSALOOM_BIN.

import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { launchBrowser, openPage, pollFor, startCore, type Core } from "./harness";
import { openEmptyCanvas, screenText, typeInto, waitForPrompt, waitForWindowCount, windows } from "./canvasPage";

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

afterEach(async () => {
  await page?.close().catch(() => {});
  await core?.stop();
  // The stand-in hosts' daemons end once nothing is connected; their folders go now.
  if (remotes) rmSync(remotes, { recursive: true, force: true });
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
    await expect(page.locator('[data-role="host-field-error"]').textContent()).resolves.toBe("build;reboot is not a host name: it holds ;");
    expect(existsSync(join(remotes, "pid-build;reboot"))).toBe(false);
  });
});
