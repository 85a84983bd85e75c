// The page's steps that the benchmarks time in either engine: Chromium
// driven over the DevTools protocol (bareBrowser.ts) and the desktop window
// driven by WebKitWebDriver (window/surfaces.ts). An EnginePage gives both the
// same few operations; the timings themselves are taken inside the page, so
// the driver's own latency never counts.

import { readdirSync, readFileSync } from "node:fs";
import { pollFor } from "./harness";
import type { BarePage } from "./bareBrowser";
import type { Surface } from "./window/surfaces";
import { mixedPayload } from "./mixedPayload";

export type EnginePage = {
  /** Runs `fn(arg)` in the page (its source is sent), awaiting a promise, and returns its value. */
  evaluate<T, A = undefined>(fn: (arg: A) => T | Promise<T>, arg?: A): Promise<T>;
  /** A key press as a user's: "a".."z". */
  press(key: string): Promise<void>;
  /** CPU seconds used so far by the engine's processes (the page, its compositor, the browser or window). */
  cpuSeconds(): Promise<number>;
};

export function barePageEngine(page: BarePage): EnginePage {
  return {
    evaluate: (fn, arg) => page.evaluate(fn, arg),
    press: (key) => page.press(key),
    cpuSeconds: async () => processTreeCpuSeconds(page.processId),
  };
}

export function windowEngine(surface: Surface): EnginePage {
  return {
    evaluate: <T, A>(fn: (arg: A) => T | Promise<T>, arg?: A) =>
      surface.evaluate<T>(`return (${fn.toString()})(arguments[0]);`, [arg === undefined ? null : arg]),
    press: (key) => surface.type(key),
    cpuSeconds: async () => processTreeCpuSeconds(surface.processId!, { withoutRoot: true }),
  };
}

/** CPU seconds of `root` and every process below it, from /proc. */
export function processTreeCpuSeconds(root: number, { withoutRoot = false } = {}): number {
  const parents = new Map<number, number>();
  const cpu = new Map<number, number>();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      // The command's name is in parentheses and may hold spaces.
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      parents.set(Number(name), Number(fields[1]));
      cpu.set(Number(name), Number(fields[11]) + Number(fields[12]));
    } catch {
      // The process ended while we looked.
    }
  }
  const inTree = (pid: number): boolean => {
    for (let at = pid; at > 1; at = parents.get(at) ?? 0) if (at === root) return true;
    return false;
  };
  let ticks = 0;
  for (const [pid, used] of cpu) if (inTree(pid) && !(withoutRoot && pid === root)) ticks += used;
  return ticks / 100; // USER_HZ
}

export const windowsOf = (page: EnginePage) => page.evaluate(() => window.__loomdeck!.getWindows());

export async function waitForWindowCount(page: EnginePage, count: number): Promise<string[]> {
  return pollFor(async () => {
    const list = await windowsOf(page);
    return list.length === count ? list.map((win) => win.id) : null;
  }, `${count} windows`, 20_000);
}

export async function waitForPrompt(page: EnginePage, id: string): Promise<void> {
  await pollFor(
    () => page.evaluate((id) => /[$#] *$/m.test(window.__loomdeck!.screenText(id).trimEnd()), id),
    `a prompt in ${id}`,
    20_000,
  );
}

/** Opens `project` from the picker and closes its first window. */
export async function openEmptyProject(page: EnginePage, project: string): Promise<void> {
  await pollFor(() => page.evaluate(() => document.querySelector(".project-input") !== null), "the project picker", 30_000);
  await page.evaluate((project) => {
    const input = document.querySelector<HTMLInputElement>(".project-input")!;
    // React tracks the value it set: the native setter makes the change its own.
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, project);
    input.dispatchEvent(new Event("input", { bubbles: true }));
    [...document.querySelectorAll("button")].find((button) => button.textContent?.trim() === "Open")!.click();
  }, project);
  const [first] = await waitForWindowCount(page, 1);
  await page.evaluate((id) => document.querySelector<HTMLElement>(`[data-window-id="${id}"] [data-role="close"]`)!.click(), first);
  await waitForWindowCount(page, 0);
}

/** Opens one more terminal window and waits for its prompt. */
export async function spawnTerminal(page: EnginePage, count: number): Promise<string> {
  await page.evaluate(() => [...document.querySelectorAll("button")].find((button) => button.textContent?.includes("+ Terminal"))!.click());
  const ids = await waitForWindowCount(page, count);
  const id = ids[count - 1];
  await waitForPrompt(page, id);
  return id;
}

/** Focuses the terminal's emulator, as a click into it does. */
export async function focusTerminal(page: EnginePage, id: string): Promise<void> {
  await page.evaluate((id) => window.__loomdeck!.emulator(id)!.focus(), id);
  await pollFor(
    () => page.evaluate((id) => document.querySelector(`[data-window-id="${id}"]`)!.contains(document.activeElement), id),
    "the terminal to take the focus",
  );
}

/**
 * In the page (its source is sent): an emulator like terminal `id`'s, with
 * a steady cursor, over the place of its body and bound to no terminal.
 */
function spareEmulator(id: string) {
  const live = window.__loomdeck!.emulator(id)!;
  const host = document.createElement("div");
  const body = document.querySelector(`[data-window-id="${id}"] .terminal-body`)!.getBoundingClientRect();
  Object.assign(host.style, { position: "fixed", left: "0px", top: "0px", width: `${body.width}px`, height: `${body.height}px`, zIndex: "5000" });
  document.body.appendChild(host);
  const { fontFamily, fontSize, scrollback, theme } = live.options;
  const Terminal = live.constructor as new (options: object) => typeof live;
  const term = new Terminal({ fontFamily, fontSize, scrollback, cursorBlink: false, theme });
  term.open(host);
  term.resize(live.cols, live.rows);
  return { term, host };
}

/**
 * Types keys into the focused emulator and times each one's echo, key
 * event to the frame after the echo was parsed, in ms. With `local`, the
 * keys go to an emulator of the page's own kind that echoes them itself,
 * bound to no terminal: the engine's and xterm.js's own part of an echo,
 * the limit for the real one.
 */
export async function echoMs(page: EnginePage, id: string, samples: number, { local = false } = {}): Promise<number[]> {
  if (local) {
    await page.evaluate(
      ({ id, source }) => {
        const { term, host } = (new Function(`return (${source})`)() as typeof spareEmulator)(id);
        // The key's time is taken here, before the echo: the emulator parses
        // a write made in its input handler at once, before later listeners run.
        term.onData((data) => {
          (window as any).__benchKeyAt = performance.now();
          term.write(data);
        });
        (window as any).__benchLocal = term;
        (window as any).__benchLocalHost = host;
        term.focus();
      },
      { id, source: spareEmulator.toString() },
    );
  } else {
    await focusTerminal(page, id);
  }
  const delays: number[] = [];
  for (let sample = 0; sample < samples; sample++) {
    const key = String.fromCharCode(97 + (sample % 26));
    // The watch is in place before the key is pressed: page input and page
    // scripts do not keep each other's order.
    await page.evaluate(
      ({ id, key, local }) => {
        (window as any).__echo = new Promise<number | null>((resolve) => {
          const term = local ? (window as any).__benchLocal : window.__loomdeck!.emulator(id)!;
          let typedAt = 0;
          (window as any).__benchKeyAt = 0;
          const typed = term.onData((data: string) => {
            if (data === key) typedAt = performance.now();
          });
          const start = () => (local ? (window as any).__benchKeyAt : typedAt) as number;
          const echoed = () => {
            const buffer = term.buffer.active;
            const line = buffer.getLine(buffer.baseY + buffer.cursorY)?.translateToString(true) ?? "";
            return start() > 0 && line.trimEnd().endsWith(key);
          };
          const finish = (value: number | null) => {
            watch.dispose();
            typed.dispose();
            clearInterval(check);
            resolve(value);
          };
          const watch = term.onWriteParsed(() => {
            if (echoed()) requestAnimationFrame(() => finish(performance.now() - start()));
          });
          const began = performance.now();
          const check = setInterval(() => {
            if (performance.now() - began > 10_000) finish(null);
          }, 250);
        });
      },
      { id, key, local },
    );
    await page.press(key);
    const delay = await page.evaluate(() => (window as any).__echo as Promise<number | null>);
    if (delay !== null) delays.push(delay);
    // A line of its own for every 40 keys: the cursor line stays short.
    if (sample % 40 === 39) await clearLine(page, id, local);
  }
  await clearLine(page, id, local);
  if (local)
    await page.evaluate(() => {
      (window as any).__benchLocal.dispose();
      (window as any).__benchLocalHost.remove();
    });
  return delays;
}

async function clearLine(page: EnginePage, id: string, local: boolean): Promise<void> {
  await page.evaluate(
    ({ id, local }) => {
      if (local) (window as any).__benchLocal.write("\r\n");
      else window.__loomdeck!.emulator(id)!.input("\x15", true);
    },
    { id, local },
  );
}

/** xterm.js alone: `lines` of the payload (with the terminal's CR LF) written in-page into an emulator like the window's, in ms. */
export async function xtermOwnParseMs(page: EnginePage, id: string, lines: number, marker: string): Promise<number> {
  return page.evaluate(
    async ({ id, source, spare, lines, marker }) => {
      const make = new Function(`return (${source})`)() as (n: number, eol: string, mark: string) => string;
      const text = make(lines, "\r\n", marker);
      const { term, host } = (new Function(`return (${spare})`)() as typeof spareEmulator)(id);
      const started = performance.now();
      await new Promise<void>((resolve) => {
        const slice = 65_536;
        for (let at = 0; at < text.length; at += slice) term.write(text.slice(at, at + slice), at + slice >= text.length ? resolve : undefined);
      });
      const elapsed = performance.now() - started;
      term.dispose();
      host.remove();
      return elapsed;
    },
    { id, source: mixedPayload.toString(), spare: spareEmulator.toString(), lines, marker },
  );
}

/** `cat`s `path` in the terminal and resolves with the ms from Enter until its marker line is parsed. */
export async function floodMs(page: EnginePage, id: string, path: string, marker: string): Promise<number> {
  await page.evaluate(
    ({ id, marker }) => {
      const term = window.__loomdeck!.emulator(id)!;
      // A reset, not a clear: a clear keeps the cursor's line, which may
      // hold the last run's marker.
      term.reset();
      const timing = ((window as any).__flood = { start: 0, end: 0 });
      const typed = term.onData((data) => {
        if (!timing.start && data.includes("\r")) timing.start = performance.now();
      });
      const watch = term.onWriteParsed(() => {
        const buffer = term.buffer.active;
        for (let back = 0; back < 4; back++) {
          const line = buffer.getLine(buffer.baseY + buffer.cursorY - back)?.translateToString(true) ?? "";
          if (line.startsWith(marker)) {
            timing.end = performance.now();
            watch.dispose();
            typed.dispose();
            return;
          }
        }
      });
    },
    { id, marker },
  );
  await page.evaluate(([id, command]) => window.__loomdeck!.emulator(id)!.input(command, true), [id, `cat ${path}\r`]);
  const timing = await pollFor(
    async () => {
      const value = await page.evaluate(() => (window as any).__flood as { start: number; end: number });
      return value.end > 0 ? value : null;
    },
    "the flood's last line",
    600_000,
  );
  await waitForPrompt(page, id);
  return timing.end - timing.start;
}

/** The engine's CPU use over `ms` while nothing happens, in percent of one core. */
export async function idleCpuPercent(page: EnginePage, ms: number): Promise<number> {
  const before = await page.cpuSeconds();
  await new Promise((resolve) => setTimeout(resolve, ms));
  const after = await page.cpuSeconds();
  return ((after - before) / (ms / 1000)) * 100;
}
