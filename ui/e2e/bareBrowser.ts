// Debian's Chromium driven over the DevTools protocol with nothing but
// Runtime.evaluate: no Network domain, so the browser does not copy every
// WebSocket frame the page receives into a protocol event for the test
// process, as Playwright's instrumentation does. The throughput bench uses it
// to measure the page as a user's browser runs it.

import { spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import WebSocket from "ws";
import { CHROMIUM, CHROMIUM_ARGS, pollFor } from "./harness";

type Point = { x: number; y: number };

/** Keys the bench presses, as the DevTools protocol's key events name them. */
function keyEvent(key: string): { key: string; code: string; keyCode: number; text?: string } {
  if (key === "Enter") return { key, code: "Enter", keyCode: 13, text: "\r" };
  if (/^[a-z]$/.test(key)) return { key, code: `Key${key.toUpperCase()}`, keyCode: key.toUpperCase().charCodeAt(0), text: key };
  throw new Error(`bare page: no key event for ${key}`);
}

export type BarePage = {
  /** Runs `fn(arg)` in the page (its source is sent, as Playwright does), awaiting a promise, and returns its value. */
  evaluate<T, A = undefined>(fn: (arg: A) => T | Promise<T>, arg?: A): Promise<T>;
  /** A key press as a user's: "a".."z", "Enter", or "Control+<letter>". */
  press(key: string): Promise<void>;
  click(point: Point): Promise<void>;
  /** Clicks the middle of the first element that matches `selector` (and contains `text`, when given). */
  clickElement(selector: string, text?: string): Promise<void>;
  wheel(at: Point, dx: number, dy: number): Promise<void>;
  /** The page's JavaScript heap in use, in MB. */
  heapMb(): Promise<number>;
  viewport: { width: number; height: number };
  /** The browser's own process; its renderers and GPU process run below it. */
  processId: number;
  /** Any other DevTools protocol command (a profiler, for one), with its result. */
  send(method: string, params?: object): Promise<any>;
  close(): Promise<void>;
};

export async function openBarePage(url: string, viewport = { width: 1400, height: 900 }): Promise<BarePage> {
  const profile = mkdtempSync(join(tmpdir(), "loomdeck-bare-chromium-"));
  // A process group of its own: killing it ends Chromium's helpers too, before
  // their profile folder is removed.
  const browser: ChildProcess = spawn(
    CHROMIUM,
    [
      "--headless=new",
      ...CHROMIUM_ARGS,
      `--window-size=${viewport.width},${viewport.height}`,
      "--remote-debugging-port=0",
      `--user-data-dir=${profile}`,
      url,
    ],
    { stdio: "ignore", detached: true },
  );
  const stop = async () => {
    try {
      process.kill(-browser.pid!, "SIGKILL");
    } catch {
      // Already gone.
    }
    await new Promise((resolve) => (browser.exitCode !== null ? resolve(null) : browser.once("exit", resolve)));
    rmSync(profile, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
  };
  try {
    const port = await pollFor(() => {
      try {
        return Number(readFileSync(join(profile, "DevToolsActivePort"), "utf8").split("\n")[0]) || null;
      } catch {
        return null;
      }
    }, "Chromium's DevTools port");
    const target = await pollFor(async () => {
      const targets = (await (await fetch(`http://127.0.0.1:${port}/json/list`)).json()) as { type: string; url: string; webSocketDebuggerUrl: string }[];
      return targets.find((candidate) => candidate.type === "page" && candidate.url.startsWith(url.split("?")[0])) ?? null;
    }, "the page's DevTools target");
    const socket = new WebSocket(target.webSocketDebuggerUrl, { perMessageDeflate: false });
    await new Promise((resolve, reject) => socket.once("open", resolve).once("error", reject));
    let nextId = 1;
    const waiting = new Map<number, (reply: any) => void>();
    socket.on("message", (data) => {
      const reply = JSON.parse(String(data));
      waiting.get(reply.id)?.(reply);
      waiting.delete(reply.id);
    });
    const call = (method: string, params: object) =>
      new Promise<any>((resolve) => {
        const id = nextId++;
        waiting.set(id, resolve);
        socket.send(JSON.stringify({ id, method, params }));
      });
    const command = async (method: string, params: object) => {
      const reply = await call(method, params);
      if (reply.error) throw new Error(`${method}: ${reply.error.message}`);
      return reply.result;
    };
    await command("Emulation.setDeviceMetricsOverride", { ...viewport, deviceScaleFactor: 1, mobile: false });
    const evaluate = async <T, A>(fn: (arg: A) => T | Promise<T>, arg?: A): Promise<T> => {
      const expression = `(${fn.toString()})(${arg === undefined ? "" : JSON.stringify(arg)})`;
      const result = await command("Runtime.evaluate", { expression, awaitPromise: true, returnByValue: true });
      if (result.exceptionDetails) {
        const details = result.exceptionDetails;
        throw new Error(`in the page: ${details.exception?.description ?? details.text}`);
      }
      return result.result.value as T;
    };
    const mouse = (type: string, at: Point, extra: object = {}) =>
      command("Input.dispatchMouseEvent", { type, x: at.x, y: at.y, button: "left", ...extra });
    const click = async (at: Point) => {
      await mouse("mouseMoved", at, { button: "none" });
      await mouse("mousePressed", at, { clickCount: 1, buttons: 1 });
      await mouse("mouseReleased", at, { clickCount: 1 });
    };
    return {
      evaluate,
      async press(combination: string) {
        const control = combination.startsWith("Control+");
        const { key, code, keyCode, text } = keyEvent(control ? combination.slice(8) : combination);
        const common = { key, code, windowsVirtualKeyCode: keyCode, modifiers: control ? 2 : 0 };
        if (control) await command("Input.dispatchKeyEvent", { type: "rawKeyDown", key: "Control", code: "ControlLeft", windowsVirtualKeyCode: 17, modifiers: 2 });
        await command("Input.dispatchKeyEvent", { type: control || !text ? "rawKeyDown" : "keyDown", ...common, ...(control ? {} : { text, unmodifiedText: text }) });
        await command("Input.dispatchKeyEvent", { type: "keyUp", ...common });
        if (control) await command("Input.dispatchKeyEvent", { type: "keyUp", key: "Control", code: "ControlLeft", windowsVirtualKeyCode: 17 });
      },
      click,
      async clickElement(selector: string, text?: string) {
        const box = await pollFor(
          () =>
            evaluate(
              ({ selector, text }) => {
                const element = [...document.querySelectorAll(selector)].find((candidate) => text === undefined || candidate.textContent?.includes(text));
                if (!element) return null;
                const rect = element.getBoundingClientRect();
                return { x: rect.x + rect.width / 2, y: rect.y + rect.height / 2 };
              },
              { selector, text },
            ),
          `${selector}${text ? ` with "${text}"` : ""}`,
        );
        await click(box);
      },
      async wheel(at: Point, dx: number, dy: number) {
        await mouse("mouseMoved", at, { button: "none" });
        await mouse("mouseWheel", at, { button: "none", deltaX: dx, deltaY: dy });
      },
      async heapMb() {
        const { usedSize } = await command("Runtime.getHeapUsage", {});
        return usedSize / 1e6;
      },
      viewport,
      processId: browser.pid!,
      send: (method: string, params: object = {}) => command(method, params),
      async close() {
        socket.close();
        await stop();
      },
    };
  } catch (error) {
    await stop();
    throw error;
  }
}
