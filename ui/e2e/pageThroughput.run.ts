// End-to-end throughput of terminal output: a mixed payload `cat`-ed in a
// real shell behind the real core, until xterm.js in headless Chromium has
// parsed its last byte. Compared with xterm.js parsing the same payload
// written in the same page, and then with eight terminals flooding at once
// while a click is answered. Prints figures; asserts nothing about speed.

import { afterAll, beforeAll, it } from "vitest";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { launchBrowser, openPage, pollFor, startCore, type Core } from "./harness";
import { waitForCanvas, waitForPrompt, waitForWindowCount } from "./canvasPage";
import { mixedPayload } from "./mixedPayload";

const TARGET_BYTES = Number(process.env.PAYLOAD_MB ?? 50) * 1_000_000;
const FLOOD_TERMINALS = Number(process.env.FLOOD_TERMINALS ?? 8);
const MARKER = "BENCH-END-" + Math.random().toString(16).slice(2);

let core: Core;
let browser: Browser;
let page: Page;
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
  browser = await launchBrowser();
  page = await openPage(browser, core);
  await waitForCanvas(page);
});

afterAll(async () => {
  await browser?.close();
  await core?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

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
async function watchForMarker(page: Page, ids: string[]): Promise<void> {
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
  await page.click("text=+ Terminal");
  const list = await waitForWindowCount(page, count);
  const id = list[count - 1].id;
  await waitForPrompt(page, id);
  return id;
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
  const ownBefore = await xtermOwnParseMs(first);

  await watchForMarker(page, [first]);
  await page.locator(`[data-window-id="${first}"] .terminal-body`).click();
  await page.keyboard.type(`cat ${payloadPath}`);
  await page.keyboard.press("Enter");
  const single = (await waitForMarkers([first]))[first];
  const endToEndMs = single.end - single.start;
  const ownAfter = await xtermOwnParseMs(first);
  const ownMs = (ownBefore + ownAfter) / 2;
  figures.xterm_own_ms = ownMs;
  figures.end_to_end_ms = endToEndMs;
  figures.ratio = ownMs / endToEndMs;
  console.log(`xterm.js alone:   ${rate(payloadBytes, ownMs)} (${ownBefore.toFixed(0)} ms, ${ownAfter.toFixed(0)} ms)`);
  console.log(`end to end:       ${rate(payloadBytes, endToEndMs)} (${endToEndMs.toFixed(0)} ms)`);
  console.log(`ratio:            ${(ownMs / endToEndMs).toFixed(2)} of xterm.js's own rate (goal >= 0.8)`);

  // Eight terminals: the one made last is active and draws every frame; the
  // others hold their output, handing it to their emulators in large writes,
  // and keep the last part until they are active again. So the flood ends for
  // the active one when its marker is parsed, and for the others when their
  // marker has reached the page.
  const ids = [first];
  for (let count = 2; count <= FLOOD_TERMINALS; count++) ids.push(await spawnTerminal(count));
  const active = ids[ids.length - 1];
  await watchForMarker(page, [active]);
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
      // The first terminal shows the marker of the single run; clearing keeps
      // it from counting as this run's end.
      for (const id of ids) window.__loomdeck!.emulator(id)!.clear();
      const started = performance.now();
      for (const id of ids) window.__loomdeck!.emulator(id)!.input(command, true);
      return started;
    },
    { ids, command: `cat ${payloadPath}\r` },
  );
  const readout = (await page.locator(".zoom-readout").boundingBox())!;
  const clickRoundTrips: number[] = [];
  const arrived = new Map<string, number>();
  let activeTiming: { start: number; end: number } | null = null;
  const deadline = Date.now() + 1_500_000;
  while (!activeTiming || arrived.size < ids.length) {
    if (Date.now() > deadline) throw new Error("the flood did not end in time");
    const sent = Date.now();
    await page.mouse.click(readout.x + readout.width / 2, readout.y + readout.height / 2);
    clickRoundTrips.push(Date.now() - sent);
    const progress = await page.evaluate(
      ({ ids, active, marker }) => {
        const now = performance.now();
        const reached = ids.filter((id) => window.__loomdeck!.getRecentOutput(id, 5).lines.some((line) => line.startsWith(marker)));
        const timing = ((window as any).__bench as Record<string, { start: number; end: number }>)[active];
        return { now, reached, timing: timing.end > 0 ? timing : null };
      },
      { ids, active, marker: MARKER },
    );
    for (const id of progress.reached) if (!arrived.has(id)) arrived.set(id, progress.now);
    activeTiming = progress.timing;
    if (!activeTiming || arrived.size < ids.length) await new Promise((resolve) => setTimeout(resolve, 200));
  }
  const clicks = (await page.evaluate(() => (window as any).__clicks)) as { input: number; painted: number }[];
  const intakeMs = Math.max(...arrived.values()) - floodStart;
  const activeMs = activeTiming.end - floodStart;
  const sorted = (values: number[]) => [...values].sort((a, b) => a - b);
  const median = (values: number[]) => sorted(values)[Math.floor(values.length / 2)] ?? NaN;
  const max = (values: number[]) => Math.max(...values);
  const painted = clicks.map((click) => click.painted);
  const handled = clicks.map((click) => click.input);
  const floodBytes = ids.length * payloadBytes;
  Object.assign(figures, {
    flood_terminals: ids.length,
    flood_intake_ms: intakeMs,
    flood_active_parsed_ms: activeMs,
    flood_active_ratio: ownMs / activeMs,
    clicks: clicks.length,
    click_handled_median_ms: median(handled),
    click_handled_max_ms: max(handled),
    click_painted_median_ms: median(painted),
    click_painted_max_ms: max(painted),
    click_round_trip_max_ms: max(clickRoundTrips),
  });
  console.log(`${ids.length} terminals flooding at once (${mb(floodBytes)} MB):`);
  console.log(`  every payload in the page after ${intakeMs.toFixed(0)} ms (${rate(floodBytes, intakeMs)} in all; ` +
    `polled every ~200 ms)`);
  console.log(`  the active one parsed after ${activeMs.toFixed(0)} ms: ${rate(payloadBytes, activeMs)}, ` +
    `${(ownMs / activeMs).toFixed(2)} of xterm.js's own rate`);
  console.log(`  clicks during the flood: ${clicks.length}; handled after median ${median(handled).toFixed(1)} ms, ` +
    `max ${max(handled).toFixed(1)} ms; painted after median ${median(painted).toFixed(1)} ms, ` +
    `max ${max(painted).toFixed(1)} ms (goal < 100 ms); slowest round trip from the driver ${max(clickRoundTrips)} ms`);

  const outputDir = join(process.cwd(), "..", "bench", "output");
  mkdirSync(outputDir, { recursive: true });
  writeFileSync(join(outputDir, "page-throughput.json"), JSON.stringify(figures, null, 2) + "\n");
});
