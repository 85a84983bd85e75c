// The page in both engines, side by side: headless Chromium against
// `tessaloom --serve`, and the desktop window itself (WebKitGTK, driven by
// WebKitWebDriver under the X display bench/engines.bench.sh starts). In each:
// a keystroke's echo in an idle terminal, key event to the frame after it is
// parsed, against the same key echoed by an emulator in the same page that
// no terminal is behind (the engine's own part of an echo); one terminal
// `cat`-ing a payload, against xterm.js parsing it in the same page; and the
// engine's CPU use while several terminals sit idle, one of them focused with
// its cursor blinking; then the same echo while most of those terminals
// flood. Prints figures; asserts nothing about speed.
// BENCH_SMOKE=1 runs each part once on a tiny load.

import { afterAll, beforeAll, it } from "vitest";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startCore } from "./harness";
import { openBarePage } from "./bareBrowser";
import { windowSurface } from "./window/surfaces";
import { mixedPayload } from "./mixedPayload";
import {
  barePageEngine,
  echoMs,
  floodMs,
  focusTerminal,
  idleCpuPercent,
  openEmptyProject,
  spawnTerminal,
  windowEngine,
  xtermOwnParseMs,
  type EnginePage,
} from "./enginePage";

const SMOKE = Boolean(process.env.BENCH_SMOKE);
const TARGET_BYTES = Number(process.env.PAYLOAD_MB ?? (SMOKE ? 0.3 : 20)) * 1_000_000;
const RUNS = SMOKE ? 1 : 2;
const ECHO_SAMPLES = Number(process.env.ECHO_SAMPLES ?? (SMOKE ? 3 : 40));
const IDLE_TERMINALS = Number(process.env.IDLE_TERMINALS ?? (SMOKE ? 2 : 10));
const IDLE_MS = SMOKE ? 500 : 8000;
// Of the idle terminals, how many then flood while the first one echoes.
const FLOOD_TERMINALS = Math.min(IDLE_TERMINALS - 1, Number(process.env.FLOOD_TERMINALS ?? (SMOKE ? 1 : 8)));
const MARKER = "BENCH-END-" + Math.random().toString(16).slice(2);

type Engine = { name: string; open: () => Promise<{ page: EnginePage; close: () => Promise<void> }> };

const chromium: Engine = {
  name: "chromium",
  open: async () => {
    // Chromium and its core run as in page-throughput.bench.sh, without the
    // private session bus started for the window: with it, headless Chromium
    // held the page back for half a minute.
    const bus = process.env.DBUS_SESSION_BUS_ADDRESS;
    delete process.env.DBUS_SESSION_BUS_ADDRESS;
    let core, bare;
    try {
      core = await startCore();
      bare = await openBarePage(core.url);
    } finally {
      if (bus !== undefined) process.env.DBUS_SESSION_BUS_ADDRESS = bus;
    }
    return {
      page: barePageEngine(bare),
      close: async () => {
        await bare.close();
        await core.stop();
      },
    };
  },
};

const desktopWindow = (name: string, args: string[]): Engine => ({
  name,
  open: async () => {
    const surface = await windowSurface({ args });
    return { page: windowEngine(surface), close: () => surface.stop() };
  },
});

// ENGINES picks and orders them: chromium, window (the program's own choice
// of acceleration), window-always (accelerated compositing forced on, what
// WebKit does by default), window-never.
const known: Record<string, Engine> = {
  chromium,
  window: desktopWindow("window", []),
  "window-always": desktopWindow("window, accelerated", ["--hardware-acceleration=always"]),
  "window-never": desktopWindow("window, not accelerated", ["--hardware-acceleration=never"]),
};
const engines = (process.env.ENGINES ?? (SMOKE ? "chromium,window" : "chromium,window,window-always"))
  .split(",")
  .map((name) => known[name.trim()] ?? failOn(name));

function failOn(name: string): never {
  throw new Error(`ENGINES: no engine ${name} (${Object.keys(known).join(", ")})`);
}

let folder: string;
let payloadPath: string;
let lineCount: number;
let payloadBytes: number;

beforeAll(() => {
  folder = mkdtempSync(join(tmpdir(), "loomdeck-engines-"));
  const sample = mixedPayload(3000, "\n", MARKER);
  lineCount = Math.round((TARGET_BYTES / Buffer.byteLength(sample)) * 3000);
  const payload = mixedPayload(lineCount, "\n", MARKER);
  payloadBytes = Buffer.byteLength(payload);
  payloadPath = join(folder, "payload.txt");
  writeFileSync(payloadPath, payload);
});

afterAll(() => {
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const sorted = (values: number[]) => [...values].sort((a, b) => a - b);
const percentile = (values: number[], fraction: number) =>
  sorted(values)[Math.min(values.length - 1, Math.floor(fraction * values.length))] ?? NaN;
const rate = (ms: number) => payloadBytes / 1e6 / (ms / 1000);

type Figures = {
  engine: string;
  echo_p50_ms: number;
  echo_p90_ms: number;
  echo_p95_ms: number;
  local_echo_p50_ms: number;
  local_echo_p95_ms: number;
  echo_ratio: number;
  flood_mb_s: number;
  xterm_alone_mb_s: number;
  flood_ratio: number;
  idle_terminals: number;
  idle_cpu_percent: number;
  flood_terminals: number;
  flood_echo_p50_ms: number;
  flood_echo_p95_ms: number;
};

async function measure(engine: Engine): Promise<Figures> {
  const { page, close } = await engine.open();
  try {
    await openEmptyProject(page, mkdtempSync(join(folder, "project-")));
    const first = await spawnTerminal(page, 1);
    await xtermOwnParseMs(page, first, Math.ceil(lineCount / 10), MARKER); // Warms the parser's code up.
    const own: number[] = [];
    const endToEnd: number[] = [];
    for (let run = 0; run < RUNS; run++) {
      own.push(await xtermOwnParseMs(page, first, lineCount, MARKER));
      endToEnd.push(await floodMs(page, first, payloadPath, MARKER));
    }
    // The limit first, then the real echo, then the limit again: a change
    // of the machine's load mid-way shows as two limits apart.
    const local = await echoMs(page, first, Math.ceil(ECHO_SAMPLES / 2), { local: true });
    const echo = await echoMs(page, first, ECHO_SAMPLES);
    local.push(...(await echoMs(page, first, Math.ceil(ECHO_SAMPLES / 2), { local: true })));
    const others: string[] = [];
    for (let count = 2; count <= IDLE_TERMINALS; count++) others.push(await spawnTerminal(page, count));
    await focusTerminal(page, first);
    // The blink resumes a second after the last key.
    if (!SMOKE) await new Promise((resolve) => setTimeout(resolve, 1500));
    const idleCpu = await idleCpuPercent(page, IDLE_MS);
    // The echo again while the others flood; they are stopped after it.
    const flooding = others.slice(-FLOOD_TERMINALS);
    for (const id of flooding) await page.evaluate(([id, command]) => window.__loomdeck!.emulator(id)!.input(command, true), [id, `cat ${payloadPath}\r`]);
    await new Promise((resolve) => setTimeout(resolve, SMOKE ? 100 : 1000));
    const floodEcho = await echoMs(page, first, ECHO_SAMPLES);
    for (const id of flooding) await page.evaluate((id) => window.__loomdeck!.emulator(id)!.input("\x03", true), id);
    const ownMs = percentile(own, 0.5);
    const endToEndMs = percentile(endToEnd, 0.5);
    return {
      engine: engine.name,
      echo_p50_ms: percentile(echo, 0.5),
      echo_p90_ms: percentile(echo, 0.9),
      echo_p95_ms: percentile(echo, 0.95),
      local_echo_p50_ms: percentile(local, 0.5),
      local_echo_p95_ms: percentile(local, 0.95),
      echo_ratio: percentile(echo, 0.5) / percentile(local, 0.5),
      flood_mb_s: rate(endToEndMs),
      xterm_alone_mb_s: rate(ownMs),
      flood_ratio: ownMs / endToEndMs,
      idle_terminals: IDLE_TERMINALS,
      idle_cpu_percent: idleCpu,
      flood_terminals: flooding.length,
      flood_echo_p50_ms: percentile(floodEcho, 0.5),
      flood_echo_p95_ms: percentile(floodEcho, 0.95),
    };
  } finally {
    await close();
  }
}

it("measures echo, flood and idle in each engine", async () => {
  console.log(`payload: ${(payloadBytes / 1e6).toFixed(1)} MB; ${ECHO_SAMPLES} echoes; ${IDLE_TERMINALS} idle terminals`);
  const all: Figures[] = [];
  for (const engine of engines) {
    const figures = await measure(engine);
    all.push(figures);
    console.log(`${figures.engine}: ${JSON.stringify(figures)}`);
  }
  const column = Math.max(...all.map((figures) => figures.engine.length));
  const f = (value: number, digits = 1) => value.toFixed(digits);
  console.log(
    `${"engine".padEnd(column)}  echo p50/p90/p95 ms  alone p50  ratio  |  flood MB/s  alone MB/s  ratio  |  idle CPU` +
      `  |  echo among floods p50/p95`,
  );
  for (const figures of all)
    console.log(
      `${figures.engine.padEnd(column)}  ${`${f(figures.echo_p50_ms)}/${f(figures.echo_p90_ms)}/${f(figures.echo_p95_ms)}`.padEnd(19)}` +
        `  ${f(figures.local_echo_p50_ms).padStart(9)}  ${f(figures.echo_ratio, 2).padStart(5)}` +
        `  |  ${f(figures.flood_mb_s).padStart(10)}  ${f(figures.xterm_alone_mb_s).padStart(10)}  ${f(figures.flood_ratio, 2).padStart(5)}` +
        `  |  ${f(figures.idle_cpu_percent)}% of a core` +
        `  |  ${f(figures.flood_echo_p50_ms)}/${f(figures.flood_echo_p95_ms)} ms (${figures.flood_terminals} of ${figures.idle_terminals} flooding)`,
    );
  console.log(
    "echo ratio: the echo's p50 over the same key echoed by an emulator with no terminal behind it (1 is the limit); " +
      "flood ratio: the end-to-end rate over xterm.js's own parse rate in the same page (1 is the limit)",
  );
  const outputDir = join(process.cwd(), "..", "bench", "output");
  mkdirSync(outputDir, { recursive: true });
  writeFileSync(join(outputDir, "engines.json"), JSON.stringify(all, null, 2) + "\n");
});
