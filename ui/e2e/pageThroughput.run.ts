// The output path into the page, measured: a mixed payload `cat`-ed in a real
// shell behind the real core, until xterm.js in headless Chromium has parsed
// its last byte, against xterm.js parsing the same payload written in the same
// page; Ctrl-C during `yes` until the prompt is on screen; a keystroke's echo
// in an idle terminal until it is painted, and which part of that wait is the
// round trip, the parse and the frame; then many terminals open with some
// of them flooding, while clicks and echoes are answered. Prints figures;
// asserts nothing about speed. BENCH_SMOKE=1 runs each part once on a tiny
// load, to check that the benchmark still runs.
//
// The page runs in a Chromium driven only through Runtime.evaluate and input
// events (bareBrowser.ts): Playwright's instrumentation copies every
// WebSocket frame into a protocol message for the test process, which on two
// cores cost the page two thirds of its intake rate, a cost no user pays.

import { afterAll, beforeAll, it } from "vitest";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { CanvasWindow } from "../src/canvas/canvasWindow";
import { pollFor, startCore, type Core } from "./harness";
import { openBarePage, type BarePage } from "./bareBrowser";
import { mixedPayload } from "./mixedPayload";

const SMOKE = Boolean(process.env.BENCH_SMOKE);
const TARGET_BYTES = Number(process.env.PAYLOAD_MB ?? (SMOKE ? 0.5 : 50)) * 1_000_000;
const FLOOD_TERMINALS = Number(process.env.FLOOD_TERMINALS ?? (SMOKE ? 2 : 8));
const OPEN_TERMINALS = Math.max(FLOOD_TERMINALS + 1, Number(process.env.OPEN_TERMINALS ?? (SMOKE ? 3 : 50)));
const RUNS = SMOKE ? 1 : 3;
const CTRL_C_RUNS = SMOKE ? 2 : 10;
const ECHO_SAMPLES = SMOKE ? 3 : 30;
const YES_LINE = "a flood line of one hundred characters, as a runaway command prints it again and again: ".padEnd(99, "x");
const MARKER = "BENCH-END-" + Math.random().toString(16).slice(2);

let core: Core;
let page: BarePage;
let folder: string;
let payloadPath: string;
let lineCount: number;
let payloadBytes: number;

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), "loomdeck-bench-"));
  const sample = mixedPayload(3000, "\n", MARKER);
  lineCount = Math.round((TARGET_BYTES / Buffer.byteLength(sample)) * 3000);
  const payload = mixedPayload(lineCount, "\n", MARKER);
  payloadBytes = Buffer.byteLength(payload);
  payloadPath = join(folder, "payload.txt");
  writeFileSync(payloadPath, payload);
  core = await startCore();
  page = await openBarePage(core.url);
  // An empty project of its own: the picker no longer covers the canvas.
  await openEmptyProject(mkdtempSync(join(folder, "project-")));
});

afterAll(async () => {
  await page?.close();
  await core?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const windows = () => page.evaluate(() => window.__loomdeck!.getWindows());

async function waitForWindowCount(count: number): Promise<CanvasWindow[]> {
  return pollFor(async () => {
    const list = await windows();
    return list.length === count ? list : null;
  }, `${count} windows`);
}

async function waitForPrompt(id: string): Promise<void> {
  await pollFor(
    () => page.evaluate((id) => /[$#] *$/m.test(window.__loomdeck!.screenText(id).trimEnd()), id),
    `a prompt in ${id}`,
    20_000,
  );
}

async function windowBox(id: string): Promise<{ x: number; y: number; width: number; height: number }> {
  const box = await page.evaluate((id) => {
    const element = document.querySelector(`[data-window-id="${id}"]`);
    if (!element) return null;
    const { x, y, width, height } = element.getBoundingClientRect();
    return { x, y, width, height };
  }, id);
  if (!box) throw new Error(`window ${id} is not shown`);
  return box;
}

/** Opens `project` from the picker, closes its first window and slides the sidebar away. */
async function openEmptyProject(project: string): Promise<void> {
  await pollFor(() => page.evaluate(() => document.querySelector(".project-input") !== null), "the project picker");
  await page.evaluate((project) => {
    const input = document.querySelector<HTMLInputElement>(".project-input")!;
    // React tracks the value it set: the native setter makes the change its own.
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, project);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  }, project);
  await page.evaluate(() => [...document.querySelectorAll("button")].find((button) => button.textContent?.trim() === "Open")!.click());
  const [first] = await waitForWindowCount(1);
  await page.clickElement(`[data-window-id="${first.id}"] [data-role="close"]`);
  await waitForWindowCount(0);
  await page.clickElement(".root-row");
  // The sidebar slides out; until it is gone it still takes presses.
  await pollFor(
    () =>
      page.evaluate(() => {
        const box = document.querySelector(".sidebar")?.getBoundingClientRect();
        return box !== undefined && box.x + box.width <= 0;
      }),
    "the sidebar out of view",
  );
}

const mb = (bytes: number) => (bytes / 1e6).toFixed(1);
const rate = (bytes: number, ms: number) => `${(bytes / 1e6 / (ms / 1000)).toFixed(1)} MB/s`;

/** xterm.js alone: the payload (with the terminal's CR LF) written in-page into an emulator like the windows'. */
async function xtermOwnParseMs(sessionId: string, lines = lineCount): Promise<number> {
  return page.evaluate(
    async ({ id, source, lines, marker }) => {
      const live = window.__loomdeck!.emulator(id)!;
      const make = new Function(`return (${source})`)() as (n: number, eol: string, mark: string) => string;
      const text = make(lines, "\r\n", marker);
      const host = document.createElement("div");
      const body = document.querySelector(`[data-window-id="${id}"] .terminal-body`)!.getBoundingClientRect();
      Object.assign(host.style, {
        position: "fixed",
        left: "0px",
        top: "0px",
        width: `${body.width}px`,
        height: `${body.height}px`,
        zIndex: "5000",
      });
      document.body.appendChild(host);
      const { fontFamily, fontSize, scrollback, cursorBlink, theme } = live.options;
      const Terminal = live.constructor as new (options: object) => typeof live;
      const term = new Terminal({ fontFamily, fontSize, scrollback, cursorBlink, theme });
      term.open(host);
      term.resize(live.cols, live.rows);
      const started = performance.now();
      await new Promise<void>((resolve) => {
        const slice = 65_536;
        for (let at = 0; at < text.length; at += slice) {
          const last = at + slice >= text.length;
          term.write(text.slice(at, at + slice), last ? resolve : undefined);
        }
      });
      const elapsed = performance.now() - started;
      term.dispose();
      host.remove();
      return elapsed;
    },
    { id: sessionId, source: mixedPayload.toString(), lines, marker: MARKER },
  );
}

/** Marks, per terminal, when its Enter left and when the marker line was parsed. */
async function watchForMarker(ids: string[]): Promise<void> {
  await page.evaluate(
    ({ ids, marker }) => {
      const timings: Record<string, { start: number; end: number }> = {};
      (window as any).__bench = timings;
      for (const id of ids) {
        const term = window.__loomdeck!.emulator(id)!;
        const timing = (timings[id] = { start: 0, end: 0 });
        term.onData((data) => {
          if (!timing.start && data.includes("\r")) timing.start = performance.now();
        });
        const watch = term.onWriteParsed(() => {
          const buffer = term.buffer.active;
          for (let back = 0; back < 4; back++) {
            const line = buffer.getLine(buffer.baseY + buffer.cursorY - back)?.translateToString(true) ?? "";
            if (line.startsWith(marker)) {
              timing.end = performance.now();
              watch.dispose();
              return;
            }
          }
        });
      }
    },
    { ids, marker: MARKER },
  );
}

async function waitForMarkers(ids: string[]): Promise<Record<string, { start: number; end: number }>> {
  return pollFor(
    async () => {
      const timings = await page.evaluate(() => (window as any).__bench as Record<string, { start: number; end: number }>);
      return ids.every((id) => timings[id].end > 0) ? timings : null;
    },
    "every marker to be parsed",
    1_500_000,
  );
}

async function spawnTerminal(count: number): Promise<string> {
  await page.clickElement("button", "+ Terminal");
  const list = await waitForWindowCount(count);
  const id = list[count - 1].id;
  await waitForPrompt(id);
  return id;
}

const sortedOf = (values: number[]) => [...values].sort((a, b) => a - b);
const percentile = (values: number[], fraction: number) =>
  sortedOf(values)[Math.min(values.length - 1, Math.floor(fraction * values.length))] ?? NaN;

const heapMb = () => page.heapMb();

function coreRssMb(): number {
  const status = readFileSync(`/proc/${core.process.pid}/status`, "utf8");
  return Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? NaN) / 1024;
}

/** Ctrl-C during `yes` in `id`: ms until the prompt is back on screen (parsed and painted). */
async function ctrlCMs(id: string): Promise<number> {
  await page.evaluate(([id, line]) => window.__loomdeck!.emulator(id)!.input(`yes '${line}'\r`, true), [id, YES_LINE]);
  // Let the flood run: the page's queues fill as far as they will.
  await pollFor(
    () => page.evaluate((id) => window.__loomdeck!.getRecentOutput(id, 300).lines.filter((line) => line.startsWith("a flood")).length >= 300, id),
    "the flood to run",
    30_000,
  );
  await new Promise((resolve) => setTimeout(resolve, SMOKE ? 100 : 500));
  return page.evaluate(
    (id) =>
      new Promise<number>((resolve, reject) => {
        const term = window.__loomdeck!.emulator(id)!;
        const start = performance.now();
        const cursorLine = () => {
          const buffer = term.buffer.active;
          return buffer.getLine(buffer.baseY + buffer.cursorY)?.translateToString(true) ?? "";
        };
        const promptShown = () => {
          const buffer = term.buffer.active;
          const line = buffer.getLine(buffer.baseY + buffer.cursorY)?.translateToString(true) ?? "";
          return /[$#] ?$/.test(line) && !line.includes("flood");
        };
        const watch = term.onWriteParsed(() => {
          if (!promptShown()) return;
          watch.dispose();
          requestAnimationFrame(() => resolve(performance.now() - start));
        });
        term.input("\x03", true);
        // The prompt may be parsed before a parse event reaches the watch.
        const check = setInterval(() => {
          if (performance.now() - start > 60_000) {
            clearInterval(check);
            reject(new Error(`no prompt 60 s after Ctrl-C; the cursor line: ${cursorLine()}`));
          }
          if (!promptShown()) return;
          clearInterval(check);
          watch.dispose();
          resolve(performance.now() - start);
        }, 250);
      }),
    id,
  );
}

/** Pans the canvas, with the wheel over its empty background as a user
 * would, until the window is wholly in view. */
async function bringIntoView(id: string): Promise<void> {
  const view = page.viewport;
  for (let attempt = 0; ; attempt++) {
    const box = await windowBox(id);
    const dx = box.x + box.width / 2 - view.width / 2;
    const dy = box.y + box.height / 2 - view.height / 2;
    const inView = box.x >= 0 && box.y >= 0 && box.x + box.width <= view.width && box.y + box.height <= view.height;
    if (inView) return;
    if (attempt === 5) throw new Error(`window ${id} stays out of view at ${JSON.stringify(box)}`);
    const background = await page.evaluate(() => {
      const canvas = document.querySelector(".canvas") ?? document.body;
      for (let y = 60; y < window.innerHeight - 60; y += 40)
        for (let x = 20; x < window.innerWidth - 20; x += 40) {
          const hit = document.elementFromPoint(x, y);
          if (hit && canvas.contains(hit) && !hit.closest(".terminal-window")) return { x, y };
        }
      return null;
    });
    if (!background) throw new Error("no empty canvas to pan with");
    await page.wheel(background, dx, dy);
    await pollFor(async () => {
      const moved = await windowBox(id);
      return moved.x !== box.x || moved.y !== box.y;
    }, "the canvas to pan");
  }
}

/**
 * One keystroke's echo, in ms: `painted` from the key until the frame after
 * the echo was parsed, split into `reply` (the key's way to the core and the
 * echo's way back, until the page writes it to the emulator), `parse` and
 * `frame` (from parsed until that frame).
 */
type EchoTiming = { painted: number; reply: number; parse: number; frame: number };

/** Types keys into `id` (an idle terminal at its prompt) and times each echo. */
/** Where echoes' time went: p50 and p95 of each part. */
function echoParts(timings: EchoTiming[]): string {
  const part = (name: keyof EchoTiming, label: string) => {
    const values = timings.map((timing) => timing[name]);
    return `${label} ${percentile(values, 0.5).toFixed(1)}/${percentile(values, 0.95).toFixed(1)}`;
  };
  return `p50/p95 ms: ${part("reply", "key to echo written")}, ${part("parse", "parsed")}, ${part("frame", "then the frame")}`;
}

async function echoMs(id: string, samples: number): Promise<EchoTiming[]> {
  await bringIntoView(id);
  await page.clickElement(`[data-window-id="${id}"] .terminal-body`);
  const delays: EchoTiming[] = [];
  for (let sample = 0; sample < samples; sample++) {
    const key = String.fromCharCode(97 + (sample % 26));
    // The watch is in place before the key is pressed: page input and page
    // scripts do not keep each other's order.
    await page.evaluate(
      ([id, key]) => {
        (window as any).__echo = new Promise<EchoTiming | null>((resolve) => {
          const term = window.__loomdeck!.emulator(id)!;
          let start = 0;
          let written = 0;
          const typed = term.onData((data) => {
            if (data === key) start = performance.now();
          });
          // The page's own write into the emulator, seen from outside: a
          // wrapper on this emulator alone, removed with the watch.
          const write = term.write;
          term.write = (data: string | Uint8Array, callback?: () => void) => {
            if (!written && start > 0 && typeof data === "string" && data.includes(key)) written = performance.now();
            write.call(term, data, callback);
          };
          // The cursor's whole logical line: a key in the last column moves
          // the cursor onto a wrapped row of its own.
          const echoed = () => {
            const buffer = term.buffer.active;
            let row = buffer.baseY + buffer.cursorY;
            let line = buffer.getLine(row)?.translateToString(true) ?? "";
            while (row > 0 && buffer.getLine(row)?.isWrapped) line = (buffer.getLine(--row)?.translateToString(true) ?? "") + line;
            return start > 0 && line.trimEnd().endsWith(key);
          };
          const finish = (timing: EchoTiming | null) => {
            watch.dispose();
            typed.dispose();
            term.write = write;
            clearInterval(check);
            resolve(timing);
          };
          const watch = term.onWriteParsed(() => {
            if (!echoed()) return;
            const parsed = performance.now();
            requestAnimationFrame(() => {
              const now = performance.now();
              finish({ painted: now - start, reply: written - start, parse: parsed - written, frame: now - parsed });
            });
          });
          // A key whose echo is never seen counts as missing, not as a hang.
          const began = performance.now();
          const check = setInterval(() => {
            if (echoed()) {
              const now = performance.now();
              finish({ painted: now - start, reply: written - start, parse: now - written, frame: 0 });
            } else if (performance.now() - began > 10_000) finish(null);
          }, 100);
        });
      },
      [id, key],
    );
    await page.press(key);
    const delay = await page.evaluate(() => (window as any).__echo as Promise<EchoTiming | null>);
    if (delay === null) console.log(`echo of "${key}" not seen`);
    else delays.push(delay);
  }
  await page.press("Control+u");
  return delays;
}

it("measures the output path", async () => {
  const figures: Record<string, unknown> = { payload_bytes: payloadBytes };
  console.log(`payload: ${mb(payloadBytes)} MB of mixed output, ${lineCount} lines`);

  const first = await spawnTerminal(1);
  if (process.env.NO_PAGE_LOG) {
    // For comparison only: what the page's per-chunk log lines cost.
    await page.evaluate(() => (window.__addLog = () => {}));
  }
  await xtermOwnParseMs(first, Math.ceil(lineCount / 10)); // Warms the parser's code up.
  // Each measured RUNS times, interleaved, and the medians compared: on a
  // busy two-core machine one run of either varies by a factor of two.
  const own: number[] = [];
  const endToEnd: number[] = [];
  for (let run = 0; run < RUNS; run++) {
    own.push(await xtermOwnParseMs(first));
    // A reset, not a clear: a clear keeps the cursor's line, which may hold
    // the last run's marker and end this run at its first parse.
    await page.evaluate((id) => window.__loomdeck!.emulator(id)!.reset(), first);
    await watchForMarker([first]);
    await page.evaluate(([id, command]) => window.__loomdeck!.emulator(id)!.input(command, true), [first, `cat ${payloadPath}\r`]);
    const single = (await waitForMarkers([first]))[first];
    endToEnd.push(single.end - single.start);
  }
  const ownMs = percentile(own, 0.5);
  const endToEndMs = percentile(endToEnd, 0.5);
  figures.xterm_own_ms = ownMs;
  figures.end_to_end_ms = endToEndMs;
  figures.ratio = ownMs / endToEndMs;
  const each = (values: number[]) => values.map((value) => value.toFixed(0)).join(", ");
  console.log(`xterm.js alone:   ${rate(payloadBytes, ownMs)} (median of ${each(own)} ms)`);
  console.log(`end to end:       ${rate(payloadBytes, endToEndMs)} (median of ${each(endToEnd)} ms)`);
  console.log(`ratio:            ${(ownMs / endToEndMs).toFixed(2)} of xterm.js's own rate (goal >= 0.8)`);

  // Ctrl-C during a flood of `yes`, until the next prompt is on screen.
  const ctrlC: number[] = [];
  for (let run = 0; run < CTRL_C_RUNS; run++) ctrlC.push(await ctrlCMs(first));
  const heapAfterFloods = await heapMb();
  Object.assign(figures, { ctrl_c_ms: ctrlC, ctrl_c_p95_ms: percentile(ctrlC, 0.95), heap_after_yes_mb: heapAfterFloods });
  console.log(`Ctrl-C during yes: prompt on screen after p50 ${percentile(ctrlC, 0.5).toFixed(0)} ms, ` +
    `p95 ${percentile(ctrlC, 0.95).toFixed(0)} ms over ${ctrlC.length} runs (goal p95 <= 300 ms)`);

  // A keystroke's echo in an idle terminal, from the key until it is painted.
  const idleTimings = await echoMs(first, ECHO_SAMPLES);
  const idleEcho = idleTimings.map((timing) => timing.painted);
  Object.assign(figures, { idle_echo_p50_ms: percentile(idleEcho, 0.5), idle_echo_p95_ms: percentile(idleEcho, 0.95) });
  console.log(`echo in an idle terminal, painted after p50 ${percentile(idleEcho, 0.5).toFixed(1)} ms, ` +
    `p95 ${percentile(idleEcho, 0.95).toFixed(1)} ms (goal: the next frame, ~16.7 ms)`);
  console.log(`  ${echoParts(idleTimings)}`);

  // Many terminals: OPEN_TERMINALS windows, FLOOD_TERMINALS of them `cat`
  // the payload, and an idle one answers keystrokes and the page clicks meanwhile.
  const ids = [first];
  for (let count = 2; count <= OPEN_TERMINALS; count++) ids.push(await spawnTerminal(count));
  const flooding = ids.slice(0, FLOOD_TERMINALS);
  const idle = ids[ids.length - 1];
  const heapBefore = await heapMb();
  const rssBefore = coreRssMb();
  await page.evaluate(() => {
    const delays: { input: number; painted: number }[] = [];
    (window as any).__clicks = delays;
    document.querySelector(".zoom-readout")!.addEventListener("pointerdown", (event) => {
      const handled = performance.now() - event.timeStamp;
      requestAnimationFrame(() => delays.push({ input: handled, painted: performance.now() - event.timeStamp }));
    });
  });
  const floodStart = await page.evaluate(
    ({ ids, command }) => {
      for (const id of ids) window.__loomdeck!.emulator(id)!.reset();
      const started = performance.now();
      for (const id of ids) window.__loomdeck!.emulator(id)!.input(command, true);
      return started;
    },
    { ids: flooding, command: `cat ${payloadPath}\r` },
  );
  const readout = await page.evaluate(() => {
    const { x, y, width, height } = document.querySelector(".zoom-readout")!.getBoundingClientRect();
    return { x, y, width, height };
  });
  const clickRoundTrips: number[] = [];
  const floodEchoTimings: EchoTiming[] = [];
  const heaps: number[] = [];
  const rss: number[] = [];
  const arrived = new Map<string, number>();
  const deadline = Date.now() + 1_500_000;
  while (arrived.size < flooding.length) {
    if (Date.now() > deadline) throw new Error("the flood did not end in time");
    const sent = Date.now();
    await page.click({ x: readout.x + readout.width / 2, y: readout.y + readout.height / 2 });
    clickRoundTrips.push(Date.now() - sent);
    floodEchoTimings.push(...(await echoMs(idle, 1)));
    heaps.push(await heapMb());
    rss.push(coreRssMb());
    const progress = await page.evaluate(
      ({ ids, marker }) => {
        const now = performance.now();
        const reached = ids.filter((id) => window.__loomdeck!.getRecentOutput(id, 5).lines.some((line) => line.startsWith(marker)));
        return { now, reached };
      },
      { ids: flooding, marker: MARKER },
    );
    for (const id of progress.reached) if (!arrived.has(id)) arrived.set(id, progress.now);
    if (arrived.size < flooding.length) await new Promise((resolve) => setTimeout(resolve, 200));
  }
  const echoesDuringFlood = floodEchoTimings.map((timing) => timing.painted);
  const clicks = (await page.evaluate(() => (window as any).__clicks)) as { input: number; painted: number }[];
  const intakeMs = Math.max(...arrived.values()) - floodStart;
  const painted = clicks.map((click) => click.painted);
  const handled = clicks.map((click) => click.input);
  const floodBytes = flooding.length * payloadBytes;
  Object.assign(figures, {
    open_terminals: ids.length,
    flood_terminals: flooding.length,
    flood_ms: intakeMs,
    clicks: clicks.length,
    click_painted_p95_ms: percentile(painted, 0.95),
    click_painted_max_ms: Math.max(...painted),
    click_handled_p95_ms: percentile(handled, 0.95),
    click_round_trip_max_ms: Math.max(...clickRoundTrips),
    idle_echo_during_flood_p95_ms: percentile(echoesDuringFlood, 0.95),
    heap_mb_before: heapBefore,
    heap_mb_max: Math.max(...heaps),
    core_rss_mb_before: rssBefore,
    core_rss_mb_max: Math.max(...rss),
  });
  console.log(`${ids.length} terminals open, ${flooding.length} flooding (${mb(floodBytes)} MB): all parsed after ${intakeMs.toFixed(0)} ms ` +
    `(${rate(floodBytes, intakeMs)} in all)`);
  console.log(`  clicks: ${clicks.length}, handled after p95 ${percentile(handled, 0.95).toFixed(1)} ms, ` +
    `painted after p95 ${percentile(painted, 0.95).toFixed(1)} ms, max ${Math.max(...painted).toFixed(1)} ms (goal p95 < 100 ms)`);
  console.log(`  echo in an idle terminal: ${echoesDuringFlood.length} keys, painted after p95 ${percentile(echoesDuringFlood, 0.95).toFixed(1)} ms (goal p95 < 50 ms)`);
  console.log(`    ${echoParts(floodEchoTimings)}`);
  console.log(`  page heap ${heapBefore.toFixed(0)} MB before, at most ${Math.max(...heaps).toFixed(0)} MB during; ` +
    `core RSS ${rssBefore.toFixed(0)} MB before, at most ${Math.max(...rss).toFixed(0)} MB during`);

  const outputDir = join(process.cwd(), "..", "bench", "output");
  mkdirSync(outputDir, { recursive: true });
  writeFileSync(join(outputDir, "page-throughput.json"), JSON.stringify(figures, null, 2) + "\n");
});
