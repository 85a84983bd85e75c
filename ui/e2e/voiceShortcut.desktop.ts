// The global voice shortcut in the desktop core, under an X display with
// xdotool as the keyboard. The page that registers the shortcut is the served
// page in Chromium, connected to the desktop core's bridge like the window's
// own view: the core grabs the key on the X display and tells every page.

import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { connectBridge, launchBrowser, pollFor, type BridgeClient, type Core } from "./harness";
import { startFakeLiveServer, type FakeLiveServer } from "./fakeLiveServer";

const SHORTCUT = "CommandOrControl+Shift+K";

type DesktopCore = Pick<Core, "port" | "token" | "origin" | "url" | "output"> & { process: ChildProcess; home: string };

// The desktop core picks a free port and does not print it: find the port
// its process listens on.
function listeningPort(pid: number): number | null {
  const sockets = execFileSync("ss", ["-ltnpH"], { encoding: "utf8" });
  for (const line of sockets.split("\n")) {
    if (!line.includes(`pid=${pid},`)) continue;
    const match = /127\.0\.0\.1:(\d+)/.exec(line);
    if (match) return Number(match[1]);
  }
  return null;
}

async function startDesktopCore(env: Record<string, string>): Promise<DesktopCore> {
  const bin = process.env.TESSALOOM_BIN;
  if (!bin) throw new Error("TESSALOOM_BIN must name the built tessaloom executable");
  const home = mkdtempSync(join(tmpdir(), "loomdeck-desktop-"));
  const token = "desktop-" + Math.random().toString(16).slice(2);
  const child = spawn(bin, [], {
    env: { ...process.env, HOME: home, SHELL: "/bin/bash", TESSALOOM_TOKEN: token, ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stdout!.setEncoding("utf8").on("data", (chunk: string) => (output += chunk));
  child.stderr!.setEncoding("utf8").on("data", (chunk: string) => (output += chunk));
  const port = await pollFor(() => {
    if (child.exitCode !== null) throw new Error(`desktop core exited: ${output}`);
    return listeningPort(child.pid!);
  }, "the desktop core's port", 30_000);
  const origin = `http://127.0.0.1:${port}`;
  return { port, token, origin, url: `${origin}/?token=${token}`, output: () => output, process: child, home };
}

async function stopDesktopCore(core: DesktopCore | undefined) {
  if (!core) return;
  if (core.process.exitCode === null) {
    const exited = new Promise((resolve) => core.process.once("exit", resolve));
    core.process.kill("SIGTERM");
    await Promise.race([exited, new Promise((resolve) => setTimeout(resolve, 3000))]);
    if (core.process.exitCode === null) core.process.kill("SIGKILL");
  }
  rmSync(core.home, { recursive: true, force: true });
}

// Builds and starts the virtual keyboard of fixtures/uinput-fn-tap.c.
async function startVirtualKeyboard() {
  const folder = mkdtempSync(join(tmpdir(), "loomdeck-uinput-"));
  const binary = join(folder, "uinput-fn-tap");
  const flags = execFileSync("pkg-config", ["--cflags", "--libs", "libevdev"], { encoding: "utf8" }).trim().split(/\s+/);
  execFileSync("cc", ["-o", binary, fileURLToPath(new URL("fixtures/uinput-fn-tap.c", import.meta.url)), ...flags]);
  const child = spawn(binary, [], { stdio: ["pipe", "pipe", "inherit"] });
  let output = "";
  child.stdout!.setEncoding("utf8").on("data", (chunk: string) => (output += chunk));
  await pollFor(() => output.includes("ready"), "the virtual keyboard");
  let taps = 0;
  return {
    tap: async () => {
      child.stdin!.write("tap\n");
      taps++;
      await pollFor(() => output.split("tapped").length - 1 === taps, "the Fn tap");
    },
    stop: () => {
      child.stdin!.end();
      rmSync(folder, { recursive: true, force: true });
    },
  };
}

const key = (combination: string) => execFileSync("xdotool", ["key", "--clearmodifiers", combination]);

let core: DesktopCore;
let live: FakeLiveServer;
let browser: Browser;
let page: Page;
let observer: BridgeClient;

beforeAll(async () => {
  if (!process.env.DISPLAY) throw new Error("run this under an X display: scripts/desktop-voice-smoke.sh");
  live = await startFakeLiveServer();
  core = await startDesktopCore({ GEMINI_API_KEY: "desktop-key", TESSALOOM_GEMINI_BASE_URL: live.baseUrl });
  observer = await connectBridge(core as unknown as Core);
  browser = await launchBrowser([
    "--use-fake-device-for-media-stream",
    "--use-fake-ui-for-media-stream",
    "--autoplay-policy=no-user-gesture-required",
  ]);
  const context = await browser.newContext();
  // Only the first load: a test may change the setting and reload.
  await context.addInitScript((shortcut) => {
    if (!window.localStorage.getItem("voiceShortcut")) window.localStorage.setItem("voiceShortcut", shortcut);
  }, SHORTCUT);
  page = await context.newPage();
  await page.goto(core.url);
});

afterAll(async () => {
  await browser?.close();
  await observer?.close().catch(() => {});
  await stopDesktopCore(core);
  await live?.close();
});

describe("the global voice shortcut", () => {
  it("is registered by the page and toggles voice once per press and release", async () => {
    await pollFor(
      () => observer.invoke("window:is_shortcut_registered", { shortcut: SHORTCUT }),
      "the page to register its shortcut",
    );
    await pollFor(() => page.locator(".fn-indicator:not(.active)").count(), "the indicator to show the shortcut");

    key("ctrl+shift+k");
    await live.waitFor("the setup of a live session", (m) => m.setup);
    await pollFor(() => page.locator(".mic-btn.active").count(), "voice to become active");
    const shortcutEvents = () => observer.events.filter((e) => e.event === "global-shortcut");
    const states = () => shortcutEvents().map((e) => e.payload.state);
    await pollFor(() => states().length === 2, "the press and the release");
    expect(states()).toEqual(["Pressed", "Released"]);
    expect(shortcutEvents()[0].payload.shortcut).toBe(SHORTCUT);

    key("ctrl+shift+k");
    await pollFor(() => live.closedConnections() === 1, "the live session to close");
    await pollFor(async () => (await page.locator(".mic-btn.active").count()) === 0, "voice to become inactive");
    await pollFor(() => states().length === 4, "the second press and release");
    expect(live.keys.length).toBe(1);
  });

  it("refuses a combination another program holds, with the reason", async () => {
    // A second Loomdeck on the same session bus would only raise the first
    // one's window; without a bus it runs on its own, as another program.
    const other = await startDesktopCore({ DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/loomdeck-test-bus" });
    try {
      const bridge = await connectBridge(other as unknown as Core);
      await expect(bridge.invoke("window:register_shortcut", { shortcut: SHORTCUT })).rejects.toBe(
        `Cannot register shortcut "${SHORTCUT}": another program has already grabbed this key combination`,
      );
      await expect(bridge.invoke("window:register_shortcut", { shortcut: "Ctrl+Hyper" })).rejects.toBe(
        'Unknown key "Hyper" in shortcut "Ctrl+Hyper"',
      );
      await bridge.close();
    } finally {
      await stopDesktopCore(other);
    }
  });

  it("goes through the desktop portal in a Wayland session, and says what to do when there is none", async () => {
    // Without a session bus there is neither a running Loomdeck to hand
    // over to nor a portal to ask.
    const wayland = await startDesktopCore({
      XDG_SESSION_TYPE: "wayland",
      DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/loomdeck-test-bus",
    });
    try {
      const bridge = await connectBridge(wayland as unknown as Core);
      await expect(bridge.invoke("window:register_shortcut", { shortcut: "F19" })).rejects.toMatch(
        /^Cannot register shortcut "F19": global shortcuts here go through the desktop portal on the session bus, which cannot be reached \(.+\); use the Fn key or the microphone button, .+, or an X11 session$/,
      );
      await bridge.close();
    } finally {
      await stopDesktopCore(wayland);
    }
  });

  it("the Fn key of a virtual keyboard toggles voice as well", async (context) => {
    if (!existsSync("/dev/uinput")) context.skip("no /dev/uinput on this machine: the Fn key cannot be simulated");
    const keyboard = await startVirtualKeyboard();
    try {
      // Back to the Fn trigger: the page sends the Fn mode to the core's
      // monitor, which picks the new keyboard up.
      await page.evaluate(() => window.localStorage.setItem("voiceShortcut", "Fn"));
      await page.reload();
      await pollFor(() => page.locator(".fn-indicator.active").count(), "the indicator to show Fn");
      const sessions = live.keys.length;
      await keyboard.tap();
      await pollFor(() => live.keys.length === sessions + 1, "a live session after the Fn tap");
      await pollFor(() => page.locator(".mic-btn.active").count(), "voice to become active");
      await keyboard.tap();
      await pollFor(async () => (await page.locator(".mic-btn.active").count()) === 0, "voice to stop after the next tap");
    } finally {
      keyboard.stop();
    }
  });
});
