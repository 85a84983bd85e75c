// Voice control end to end: the page's speech client talks to a fake Live
// server on loopback (its address handed to the page by the core), Chromium's
// fake microphone plays speech made by espeak-ng, and the model's function
// calls reach a real terminal.

import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openEmptyCanvas } from "./canvasPage";
import type { Browser, Page } from "playwright-core";
import { connectBridge, launchBrowser, pollFor, startCore, type Core } from "./harness";
import { startFakeLiveServer, type FakeLiveServer } from "./fakeLiveServer";
import { FUNCTION_DECLARATIONS } from "../src/voice/declarations";

let core: Core;
let browser: Browser;
let page: Page;
let live: FakeLiveServer;
let scratch: string;

// Counts the buffer sources the page starts, that is the chunks of model
// audio it plays.
function countPlayedChunks() {
  const played: number[] = [];
  (window as any).__playedChunks = played;
  const start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function (this: AudioBufferSourceNode, ...args: any[]) {
    played.push(this.buffer?.length ?? 0);
    return (start as any).apply(this, args);
  };
}

function pcmChunk(frames: number): string {
  const samples = new Int16Array(frames);
  for (let i = 0; i < frames; i++) samples[i] = Math.round(8000 * Math.sin((2 * Math.PI * 440 * i) / 24000));
  return Buffer.from(samples.buffer).toString("base64");
}

let nextCall = 1;
async function callTool(name: string, args: Record<string, unknown>) {
  const id = `call-${nextCall++}`;
  live.send({ toolCall: { functionCalls: [{ id, name, args }] } });
  const reply = await live.waitFor(`the response to ${id}`, (m) => m.toolResponse?.functionResponses?.[0]?.id === id);
  return reply.toolResponse.functionResponses;
}

const played = () => page.evaluate(() => ((window as any).__playedChunks as number[]).length);

beforeAll(async () => {
  scratch = mkdtempSync(join(tmpdir(), "loomdeck-voice-"));
  const speech = join(scratch, "speech.wav");
  const made = spawnSync("espeak-ng", ["-w", speech, "run echo voice ok in terminal one"]);
  if (made.status !== 0) throw new Error(`espeak-ng failed: ${made.stderr}`);
  live = await startFakeLiveServer();
  core = await startCore({ env: { GEMINI_API_KEY: "e2e-key", TESSALOOM_GEMINI_BASE_URL: live.baseUrl } });
  browser = await launchBrowser([
    "--use-fake-device-for-media-stream",
    "--use-fake-ui-for-media-stream",
    `--use-file-for-fake-audio-capture=${speech}`,
    "--autoplay-policy=no-user-gesture-required",
  ]);
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  await context.addInitScript(countPlayedChunks);
  page = await context.newPage();
  await page.goto(core.url);
  await core.waitForOutput("[FRONTEND] App mounted\n");
  // Past the project picker to an empty canvas, so terminal 1 is the one the
  // test spawns.
  const project = join(scratch, "project");
  mkdirSync(project);
  await openEmptyCanvas(page, project);
});

afterAll(async () => {
  await browser?.close();
  await core?.stop();
  await live?.close();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

describe("voice control", () => {
  it("opens the live session with its setup and streams the microphone as 16 kHz PCM", async () => {
    await page.locator(".mic-btn").click();
    const { setup } = await live.waitFor("the setup message", (m) => m.setup);
    expect(live.keys).toEqual(["e2e-key"]);
    expect(setup.model).toBe("models/gemini-2.5-flash-native-audio-preview-12-2025");
    expect(setup.generationConfig.responseModalities).toEqual(["AUDIO"]);
    expect(setup.outputAudioTranscription).toEqual({});
    expect(setup.systemInstruction.parts[0].text).toMatch(/^You are a voice controller for a terminal canvas\./);
    expect(setup.tools[0].functionDeclarations.map((d: { name: string }) => d.name)).toEqual(
      FUNCTION_DECLARATIONS.map((d) => d.name),
    );
    await pollFor(() => page.locator(".mic-btn.active").count(), "the microphone button to show voice active");
    await core.waitForOutput("[FRONTEND] Gemini Live connected\n");

    const deviceRate = await page.evaluate(async () => {
      const context = new AudioContext();
      const rate = context.sampleRate;
      await context.close();
      return rate;
    });
    // Speech from the fake microphone, not only silence.
    const input = await live.waitFor("microphone audio with speech", (m) => {
      const data = m.realtimeInput?.audio?.data;
      return data && Buffer.from(data, "base64").some((byte: number) => byte !== 0 && byte !== 0xff);
    });
    expect(input.realtimeInput.audio.mimeType).toBe("audio/pcm;rate=16000");
    const bytes = Buffer.from(input.realtimeInput.audio.data, "base64");
    expect(bytes.length).toBe(2 * Math.round(4096 / (deviceRate / 16000)));
  });

  it("runs a command in terminal 1 and reads its output back", async () => {
    await page.getByText("+ Terminal").click();
    await pollFor(async () => (await callTool("list_sessions", {}))[0].response.sessions.length === 1, "a terminal");
    const [ran] = await callTool("run_command", { index: 1, command: "echo voice-ok" });
    expect(ran).toEqual({ id: ran.id, name: "run_command", response: { ran: true } });
    await core.waitForOutput(/\[FRONTEND\] voice run_command -> .+\n/);
    const output = await pollFor(async () => {
      const [read] = await callTool("get_terminal_output", { index: 1, lines: 5 });
      return read.response.lines.includes("voice-ok") ? read.response : null;
    }, "voice-ok in terminal 1's output");
    expect(output.ok).toBe(true);
    expect(output.text.split("\n")).toContain("voice-ok");
  });

  it("submits a prompt it runs in an agent that takes text and Enter arriving together for a paste", async () => {
    const fakeGemini = join(process.cwd(), "e2e", "fake-agents", "gemini");
    await callTool("run_command", { index: 1, command: `'${fakeGemini}'` });
    const heard = (text: string) => async () => {
      const [read] = await callTool("get_terminal_output", { index: 1, lines: 20 });
      return read.response.lines.includes(text);
    };
    await pollFor(heard("fake Gemini CLI started"), "the agent started");
    const [ran] = await callTool("run_command", { index: 1, command: "say hi again" });
    expect(ran.response).toEqual({ ran: true });
    await pollFor(heard("fake gemini heard: say hi again"), "the prompt submitted");
  });

  it("plays the model's audio and drops it while the speaker is muted", async () => {
    live.send({ serverContent: { modelTurn: { parts: [{ inlineData: { mimeType: "audio/pcm;rate=24000", data: pcmChunk(4800) } }] } } });
    await pollFor(async () => (await played()) === 1, "the first chunk to play");

    await page.locator(".speaker-btn").click();
    await pollFor(() => page.locator(".speaker-btn:not(.active)").count(), "the speaker to be muted");
    live.send({ serverContent: { modelTurn: { parts: [{ inlineData: { data: pcmChunk(4800) } }] }, outputTranscription: { text: "muted words" } } });
    // Messages are handled in order: once a later call is answered, the
    // muted chunk has been dealt with.
    await callTool("list_sessions", {});
    await core.waitForOutput("[FRONTEND] Gemini transcript: muted words\n");
    expect(await played()).toBe(1);

    await page.locator(".speaker-btn").click();
    live.send({ serverContent: { modelTurn: { parts: [{ inlineData: { data: pcmChunk(2400) } }] } } });
    await pollFor(async () => (await played()) === 2, "the chunk after unmuting to play");
  });

  it("the kill switch stops voice and disables the microphone button", async () => {
    await page.locator(".kill-btn").click();
    await pollFor(() => live.closedConnections() === 1, "the live session to close");
    await pollFor(() => page.locator(".kill-btn.active").count(), "the kill switch to show voice disabled");
    expect(await page.locator(".mic-btn").isDisabled()).toBe(true);
    expect(await page.locator(".mic-btn.active").count()).toBe(0);
    expect(await page.locator(".kill-btn").getAttribute("data-tooltip")).toBe("Enable voice + hotkeys");
  });
});

describe("global shortcuts in --serve mode", () => {
  it("answer that they need the desktop window", async () => {
    const bridge = await connectBridge(core);
    await expect(bridge.invoke("window:register_shortcut", { shortcut: "F19" })).rejects.toBe(
      "window:register_shortcut needs the desktop window; it is not available in --serve mode",
    );
    await bridge.close();
  });
});
