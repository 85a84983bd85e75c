// Starts a real `tessaloom --serve --port 0` with its own HOME and drives
// Debian's chromium against it through playwright-core.

import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { mkdtempSync, rmSync, mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium, type Browser, type Page } from "playwright-core";
import WebSocket from "ws";
import { connect as connectTcp } from "node:net";

export const CHROMIUM = process.env.CHROMIUM_PATH ?? "/usr/bin/chromium";
export const OUTPUT_DIR = join(process.cwd(), "..", "test-output");

export type Core = {
  url: string; // http://127.0.0.1:PORT/?token=TOKEN
  origin: string; // http://127.0.0.1:PORT
  port: number;
  token: string;
  home: string;
  process: ChildProcessWithoutNullStreams;
  /** Everything the core has written to standard output so far. */
  output: () => string;
  /** Waits until standard output contains `text` (or matches). */
  waitForOutput: (text: string | RegExp, timeoutMs?: number) => Promise<void>;
  stop: () => Promise<void>;
};

export type CoreOptions = {
  env?: Record<string, string>;
  home?: string;
  /** More command-line options after `--serve --port 0`. */
  args?: string[];
  /** Stop reading the core's standard output after its first line, as a launcher that only wants the address. */
  readOnlyFirstLine?: boolean;
};

function coreBinary(): string {
  const bin = process.env.TESSALOOM_BIN;
  if (!bin) throw new Error("TESSALOOM_BIN must name the built tessaloom executable");
  return bin;
}

export async function pollFor<T>(
  probe: () => T | Promise<T>,
  what: string,
  timeoutMs = 10_000,
): Promise<NonNullable<T>> {
  const deadline = Date.now() + timeoutMs;
  let last: unknown;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value as NonNullable<T>;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}${last ? `: ${String(last)}` : ""}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

export async function startCore(options: CoreOptions = {}): Promise<Core> {
  const home = options.home ?? mkdtempSync(join(tmpdir(), "loomdeck-home-"));
  mkdirSync(home, { recursive: true });
  const token = "e2e-" + Math.random().toString(16).slice(2);
  const child = spawn(coreBinary(), ["--serve", "--port", "0", ...(options.args ?? [])], {
    env: { ...process.env, HOME: home, SHELL: "/bin/bash", TESSALOOM_TOKEN: token, ...options.env },
    stdio: ["pipe", "pipe", "pipe"],
  });
  let stdout = "";
  let stderr = "";
  child.stdout.setEncoding("utf8").on("data", (chunk: string) => (stdout += chunk));
  child.stderr.setEncoding("utf8").on("data", (chunk: string) => (stderr += chunk));
  const firstLine = await pollFor(
    () => {
      if (child.exitCode !== null) throw new Error(`core exited ${child.exitCode}: ${stderr}`);
      const end = stdout.indexOf("\n");
      return end >= 0 ? stdout.slice(0, end) : null;
    },
    "the core's first line",
  );
  const match = /^serving (http:\/\/127\.0\.0\.1:(\d+))\/\?token=(.+)$/.exec(firstLine);
  if (!match) throw new Error(`unexpected first line: ${firstLine}`);
  if (options.readOnlyFirstLine) {
    child.stdout.removeAllListeners("data");
    child.stdout.pause();
  }
  const core: Core = {
    url: `${match[1]}/?token=${match[3]}`,
    origin: match[1],
    port: Number(match[2]),
    token: match[3],
    home,
    process: child,
    output: () => stdout,
    waitForOutput: async (text, timeoutMs = 10_000) => {
      await pollFor(
        () => (typeof text === "string" ? stdout.includes(text) : text.test(stdout)),
        `core output ${String(text)}`,
        timeoutMs,
      );
    },
    stop: async () => {
      if (child.exitCode === null) {
        const exited = new Promise((resolve) => child.once("exit", resolve));
        child.kill("SIGTERM");
        await Promise.race([exited, new Promise((resolve) => setTimeout(resolve, 3000))]);
        if (child.exitCode === null) child.kill("SIGKILL");
      }
      if (!options.home) rmSync(home, { recursive: true, force: true });
    },
  };
  return core;
}

/** How the tests run Chromium: no sandbox, no GPU, nothing fetched in the background. */
export const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

export async function launchBrowser(extraArgs: string[] = []): Promise<Browser> {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: [...CHROMIUM_ARGS, ...extraArgs] });
}

/** Opens the page of `core` in a fresh page of `browser`. */
export async function openPage(browser: Browser, core: Core, viewport = { width: 1400, height: 900 }): Promise<Page> {
  const page = await browser.newPage({ viewport });
  await page.goto(core.url);
  return page;
}

export type BridgeClient = {
  invoke: <T = unknown>(cmd: string, args?: Record<string, unknown>) => Promise<T>;
  /** Every event received so far, in order. */
  events: { event: string; payload: any }[];
  /** Sends a raw text frame and resolves with the next reply that carries no known id. */
  raw: (text: string) => Promise<any>;
  close: () => Promise<void>;
};

/** A second client of the bridge, from the test process, like another page would be. */
export async function connectBridge(core: Core): Promise<BridgeClient> {
  const ws = new WebSocket(`ws://127.0.0.1:${core.port}/bridge?token=${encodeURIComponent(core.token)}`, {
    headers: { Origin: core.origin },
  });
  await new Promise<void>((resolve, reject) => {
    ws.once("open", () => resolve());
    ws.once("error", reject);
  });
  let nextId = 1;
  const pending = new Map<number, { resolve: (v: any) => void; reject: (e: any) => void }>();
  const unmatched: ((reply: any) => void)[] = [];
  const events: { event: string; payload: any }[] = [];
  ws.on("message", (data) => {
    const parsed = JSON.parse(String(data));
    for (const message of Array.isArray(parsed) ? parsed : [parsed]) {
      if ("event" in message) {
        events.push(message);
        continue;
      }
      const call = message.id === null ? undefined : pending.get(message.id);
      if (call) {
        pending.delete(message.id);
        if ("error" in message) call.reject(message.error);
        else call.resolve(message.ok);
      } else {
        unmatched.shift()?.(message);
      }
    }
  });
  return {
    events,
    invoke: (cmd, args) =>
      new Promise((resolve, reject) => {
        const id = nextId++;
        pending.set(id, { resolve, reject });
        ws.send(JSON.stringify(args === undefined ? { id, cmd } : { id, cmd, args }));
      }),
    raw: (text) =>
      new Promise((resolve) => {
        unmatched.push(resolve);
        ws.send(text);
      }),
    close: () =>
      new Promise((resolve) => {
        ws.once("close", () => resolve());
        ws.close();
      }),
  };
}

/** Sends one raw HTTP request head and resolves with the status code of the answer. */
export function rawHttpStatus(port: number, headLines: string[]): Promise<number> {
  return new Promise((resolve, reject) => {
    const socket = connectTcp(port, "127.0.0.1", () => socket.write(headLines.join("\r\n") + "\r\n\r\n"));
    let received = "";
    socket.setEncoding("utf8");
    socket.on("data", (chunk) => {
      received += chunk;
      const match = /^HTTP\/1\.1 (\d{3})/.exec(received);
      if (match) {
        socket.destroy();
        resolve(Number(match[1]));
      }
    });
    socket.on("error", reject);
  });
}
