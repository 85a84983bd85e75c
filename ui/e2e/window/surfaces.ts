// The two places the page runs: Chromium against `tessaloom --serve`
// (playwright-core) and the desktop window itself (WebKitWebDriver starts
// `tessaloom --automation`). A Surface gives the test bodies in
// realWindow.cases.ts the same few operations on both, so one body tests
// both engines.

import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, BrowserContext } from "playwright-core";
import { launchBrowser, pollFor, startCore, type Core } from "../harness";
import { WebDriverSession, type Point } from "./webDriver";

export type SurfaceKind = "chromium" | "window";

export type Surface = {
  kind: SurfaceKind;
  /** The core's home folder, where the test's project folders go. */
  home: string;
  /** Runs a function body in the page (`arguments` holds `args`) and resolves with its (awaited) result. */
  evaluate<T>(body: string, args?: unknown[]): Promise<T>;
  move(at: Point): Promise<void>;
  click(at: Point): Promise<void>;
  doubleClick(at: Point): Promise<void>;
  /** Presses at `from`, moves by (dx, dy) in a few steps and releases. */
  drag(from: Point, dx: number, dy: number): Promise<void>;
  /** Types into the focused element; "\n" presses Enter. */
  type(text: string): Promise<void>;
  /** Runs `action`, which opens a prompt, answers it and resolves with the prompt's message. */
  answerPrompt(answer: string, action: () => Promise<void>): Promise<string>;
  /** The addresses the page has opened outside itself (new tabs, or the desktop's default handler). */
  openedLinks(): Promise<string[]>;
  /** The process that runs the page's engine (the window only: WebKitWebDriver, the program below it). */
  processId?: number;
  /** Ends the program and starts it again with the same home folder (the window only). */
  restart?(): Promise<void>;
  /**
   * Clicks the window's own close button, as a user does, and resolves once
   * the window is gone (the window only; the program ends with it).
   */
  closeByItsButton?(): Promise<void>;
  stop(): Promise<void>;
};

const ENTER = "\uE007";

// No keyboard the core could open: the Fn key is unavailable on every machine.
function emptyInputFolder(home: string): string {
  const folder = join(home, ".no-input-devices");
  mkdirSync(folder, { recursive: true });
  return folder;
}

export async function chromiumSurface(): Promise<Surface> {
  const home = mkdtempSync(join(tmpdir(), "loomdeck-surface-"));
  const core: Core = await startCore({ home, env: { TESSALOOM_INPUT_DEVICES: emptyInputFolder(home) } });
  const browser: Browser = await launchBrowser(["--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream"]);
  const context: BrowserContext = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  const page = await context.newPage();
  // The addresses new tabs set out for (the tab may then show an error page).
  const opened: string[] = [];
  context.on("request", (request) => {
    if (!request.isNavigationRequest()) return;
    // A new tab's first navigation can come before its frame exists, and
    // then asking for the frame throws: such a request is never our page's.
    let fromOurPage = false;
    try {
      fromOurPage = request.frame().page() === page;
    } catch {
      fromOurPage = false;
    }
    if (!fromOurPage) opened.push(request.url());
  });
  await page.goto(core.url);
  return {
    kind: "chromium",
    home,
    evaluate: (body, args = []) =>
      page.evaluate(({ body, args }) => {
        const AsyncFunction = (async () => {}).constructor as FunctionConstructor;
        return new AsyncFunction(body).apply(null, args);
      }, { body, args }) as Promise<any>,
    move: (at) => page.mouse.move(at.x, at.y),
    click: (at) => page.mouse.click(at.x, at.y),
    doubleClick: (at) => page.mouse.dblclick(at.x, at.y),
    drag: async (from, dx, dy) => {
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      await page.mouse.move(from.x + dx, from.y + dy, { steps: 5 });
      await page.mouse.up();
    },
    type: async (text) => {
      for (const part of text.split(/(\n)/)) {
        if (part === "\n") await page.keyboard.press("Enter");
        else if (part) await page.keyboard.type(part);
      }
    },
    answerPrompt: async (answer, action) => {
      const shown = page.waitForEvent("dialog").then(async (dialog) => {
        const message = dialog.message();
        await dialog.accept(answer);
        return message;
      });
      await action();
      return shown;
    },
    openedLinks: async () => [...opened],
    stop: async () => {
      await browser.close().catch(() => {});
      await core.stop();
      rmSync(home, { recursive: true, force: true });
    },
  };
}

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() => (typeof address === "object" && address ? resolve(address.port) : reject(new Error("no port"))));
    });
  });
}

// The desktop's default handler for web links, in the test's own home: a
// script that writes each address it is given to a file.
function installLinkRecorder(home: string): string {
  const record = join(home, "opened-links.txt");
  const script = join(home, "record-link.sh");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
  chmodSync(script, 0o755);
  const applications = join(home, ".local", "share", "applications");
  mkdirSync(applications, { recursive: true });
  writeFileSync(
    join(applications, "loomdeck-test-links.desktop"),
    `[Desktop Entry]\nType=Application\nName=Link recorder\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n`,
  );
  mkdirSync(join(home, ".config"), { recursive: true });
  writeFileSync(
    join(home, ".config", "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/http=loomdeck-test-links.desktop\nx-scheme-handler/https=loomdeck-test-links.desktop\n",
  );
  return record;
}

/** `args`: more command-line options for the program after `--automation`. */
export async function windowSurface({ args = [] }: { args?: string[] } = {}): Promise<Surface> {
  const binary = process.env.TESSALOOM_BIN;
  if (!binary) throw new Error("TESSALOOM_BIN must name the built tessaloom executable");
  if (!process.env.DISPLAY) throw new Error("run the window tests under an X display: scripts/window-tests.sh");
  const home = mkdtempSync(join(tmpdir(), "loomdeck-window-"));
  const record = installLinkRecorder(home);
  // WebKitWebDriver's clicks reach GTK one by one; on a busy two-core machine
  // two of them can lie further apart than GTK's 400 ms double-click time.
  mkdirSync(join(home, ".config", "gtk-3.0"), { recursive: true });
  writeFileSync(join(home, ".config", "gtk-3.0", "settings.ini"), "[Settings]\ngtk-double-click-time=2000\n");
  const port = await freePort();
  const env: Record<string, string> = {
    ...(process.env as Record<string, string>),
    HOME: home,
    SHELL: "/bin/bash",
    TESSALOOM_INPUT_DEVICES: emptyInputFolder(home),
  };
  for (const name of ["XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"]) delete env[name];
  let driverOutput = "";
  const driver: ChildProcess = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: ["ignore", "pipe", "pipe"] });
  driver.stdout!.setEncoding("utf8").on("data", (chunk: string) => (driverOutput += chunk));
  driver.stderr!.setEncoding("utf8").on("data", (chunk: string) => (driverOutput += chunk));
  const driverUrl = `http://127.0.0.1:${port}`;
  await pollFor(async () => {
    if (driver.exitCode !== null) throw new Error(`WebKitWebDriver exited: ${driverOutput}`);
    return (await fetch(`${driverUrl}/status`)).ok;
  }, "WebKitWebDriver", 20_000);

  let session: WebDriverSession;
  const open = async () => {
    session = await WebDriverSession.start(driverUrl, binary, ["--automation", ...args]);
    await pollFor(() => session.evaluate<boolean>("return Boolean(window.__loomdeck && document.querySelector('.canvas'))"), "the page in the window", 30_000);
  };
  await open();

  const pointer = (steps: Parameters<WebDriverSession["pointer"]>[0]) => session.pointer(steps);
  const surface: Surface = {
    kind: "window",
    home,
    processId: driver.pid,
    evaluate: (body, args = []) => session.evaluate(body, args),
    move: (at) => pointer([{ type: "pointerMove", ...at }]),
    click: (at) =>
      pointer([{ type: "pointerMove", ...at }, { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }]),
    doubleClick: (at) =>
      pointer([
        { type: "pointerMove", ...at },
        { type: "pointerDown", button: 0 },
        { type: "pointerUp", button: 0 },
        { type: "pointerDown", button: 0 },
        { type: "pointerUp", button: 0 },
      ]),
    drag: (from, dx, dy) =>
      pointer([
        { type: "pointerMove", ...from },
        { type: "pointerDown", button: 0 },
        ...[1, 2, 3, 4, 5].map((step) => ({ type: "pointerMove" as const, x: from.x + (dx * step) / 5, y: from.y + (dy * step) / 5 })),
        { type: "pointerUp", button: 0 },
      ]),
    type: (text) => session.keys(text.replaceAll("\n", ENTER)),
    answerPrompt: async (answer, action) => {
      // The action returns once its events are delivered; the prompt is then open.
      await action();
      const message = await pollFor(() => session.promptText(), "the prompt");
      await session.answerPrompt(answer);
      return message;
    },
    openedLinks: async () => {
      try {
        return readFileSync(record, "utf8").split("\n").filter(Boolean);
      } catch {
        return [];
      }
    },
    restart: async () => {
      await session.end();
      await open();
    },
    closeByItsButton: async () => {
      // A real click on the GTK button over the page (the red one at the top
      // left): WebDriver's pointer only reaches the page.
      const window = execFileSync("xdotool", ["search", "--name", "^Loomdeck$"], { encoding: "utf8" }).trim().split("\n")[0];
      execFileSync("xdotool", ["mousemove", "--window", window, "22", "23", "click", "1"]);
      const open = () => {
        try {
          return execFileSync("xdotool", ["search", "--name", "^Loomdeck$"], { encoding: "utf8" }).trim() !== "";
        } catch {
          return false; // xdotool search fails when nothing matches.
        }
      };
      await pollFor(async () => !open(), "the window to close", 30_000);
      await session.end();
    },
    stop: async () => {
      await session?.end();
      driver.kill("SIGTERM");
      await new Promise((resolve) => (driver.exitCode !== null ? resolve(null) : driver.once("exit", resolve)));
      rmSync(home, { recursive: true, force: true });
    },
  };
  return surface;
}
