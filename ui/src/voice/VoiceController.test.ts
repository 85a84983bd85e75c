import { afterEach, describe, expect, it, vi } from "vitest";
import { bytesToBase64 } from "./audio";
import { FUNCTION_DECLARATIONS, LIVE_MODEL, SYSTEM_INSTRUCTION } from "./declarations";
import type { FunctionCallTarget } from "./functionCalls";
import type { PlaybackContext } from "./playback";
import {
  VoiceController,
  type CaptureContext,
  type LiveCallbacks,
  type LiveServerMessageLike,
  type Platform,
} from "./VoiceController";

type Recorder = string[];

function fakeSession(log: Recorder) {
  return {
    sent: [] as unknown[],
    responses: [] as unknown[],
    sendRealtimeInput(params: unknown) {
      this.sent.push(params);
    },
    sendToolResponse(params: unknown) {
      this.responses.push(params);
    },
    close() {
      log.push("session closed");
    },
  };
}

function fakePlatform(log: Recorder) {
  const session = fakeSession(log);
  const state = {
    session,
    connects: [] as { model: string; config: Record<string, unknown>; callbacks: LiveCallbacks }[],
    clientKeys: [] as string[],
    openConnection: null as null | (() => void),
    deferOpen: false,
    microphoneError: null as Error | null,
    processor: null as null | { onaudioprocess: ((event: any) => void) | null },
    playback: [] as number[],
  };
  const platform: Platform = {
    createClient: ({ apiKey }) => {
      state.clientKeys.push(apiKey);
      return {
        live: {
          connect: (params) => {
            state.connects.push(params);
            return new Promise((resolve) => {
              state.openConnection = () => {
                params.callbacks.onopen();
                resolve(session);
              };
              if (!state.deferOpen) state.openConnection();
            });
          },
        },
      };
    },
    getMicrophone: async () => {
      if (state.microphoneError) throw state.microphoneError;
      return { getTracks: () => [{ stop: () => log.push("track stopped") }] };
    },
    createCaptureContext: () => {
      const context: CaptureContext = {
        sampleRate: 48000,
        destination: "speakers",
        createMediaStreamSource: () => ({
          connect: (target) => log.push(`source -> ${target === state.processor ? "processor" : "?"}`),
          disconnect: () => log.push("source disconnected"),
        }),
        createScriptProcessor: (frames, inputs, outputs) => {
          log.push(`processor ${frames} ${inputs} ${outputs}`);
          const processor = {
            onaudioprocess: null,
            connect: (target: unknown) => log.push(`processor -> ${String(target)}`),
            disconnect: () => log.push("processor disconnected"),
          };
          state.processor = processor;
          return processor;
        },
        close: async () => {
          log.push("capture closed");
        },
      };
      return context;
    },
    createPlaybackContext: () => {
      const context: PlaybackContext = {
        currentTime: 0,
        destination: {},
        createBuffer: (_c, frames, rate) => ({ getChannelData: () => new Float32Array(frames), duration: frames / rate }),
        createBufferSource: () => ({
          buffer: null,
          connect: () => undefined,
          start: (at) => state.playback.push(at),
        }),
        close: async () => {
          log.push("playback closed");
        },
      };
      return context;
    },
    connectTimeoutMs: 15_000,
  };
  return { platform, state };
}

// A terminal echoes what is typed into it, so a submitted line's Enter follows its echo.
function canvas(log: Recorder): FunctionCallTarget {
  const listeners = new Set<(sessionId: string, data: string) => void>();
  return {
    getWindows: () => [{ id: "w1", type: "terminal", name: "one", sessionId: "s1" }],
    getActiveId: () => "w1",
    spawnTerminal: async () => undefined,
    focusTerminal: () => undefined,
    renameTerminal: () => undefined,
    closeTerminal: () => undefined,
    getRecentOutput: () => ({ lines: ["voice-ok"], text: "voice-ok" }),
    writeSession: async (id, data) => {
      log.push(`write ${id} ${JSON.stringify(data)}`);
      for (const listener of listeners) listener(id, data);
    },
    onOutput: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    log: (line) => log.push(`log ${line}`),
  };
}

function setup(options: { speaker?: () => boolean } = {}) {
  const log: Recorder = [];
  const { platform, state } = fakePlatform(log);
  const controller = new VoiceController(
    async () => ({ apiKey: "test-key", baseUrl: null }),
    { ...canvas(log), isSpeakerEnabled: options.speaker },
    platform,
  );
  const deliver = (message: LiveServerMessageLike) => state.connects.at(-1)!.callbacks.onmessage(message);
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  return { log, state, controller, deliver, settle };
}

const audio = bytesToBase64(new Uint8Array(4800)); // 0.1 s at 24 kHz

afterEach(() => {
  vi.useRealTimers();
});

describe("VoiceController start and stop", () => {
  it("opens the session with the model, settings and tools, then streams the microphone", async () => {
    const { log, state, controller } = setup();
    await controller.start();
    expect(controller.isRunning).toBe(true);
    const { model, config } = state.connects[0];
    expect(model).toBe(LIVE_MODEL);
    expect(config).toEqual({
      responseModalities: ["AUDIO"],
      outputAudioTranscription: {},
      tools: [{ functionDeclarations: FUNCTION_DECLARATIONS }],
      systemInstruction: SYSTEM_INSTRUCTION,
    });
    expect(FUNCTION_DECLARATIONS.map((d) => d.name)).toEqual([
      "list_sessions",
      "spawn_terminal",
      "focus_session",
      "rename_session",
      "close_session",
      "send_text",
      "run_command",
      "press_enter",
      "get_terminal_output",
    ]);
    expect(log).toEqual([
      "log Gemini Live connected",
      "processor 4096 1 1",
      "source -> processor",
      "processor -> speakers",
    ]);
    state.processor!.onaudioprocess!({ inputBuffer: { getChannelData: () => new Float32Array(4096) } });
    expect(state.session.sent).toEqual([
      { audio: { data: bytesToBase64(new Uint8Array(2730)), mimeType: "audio/pcm;rate=16000" } },
    ]);
  });

  it("stops in order and can start again with a new client", async () => {
    const { log, state, controller, deliver } = setup();
    await controller.start();
    deliver({ serverContent: { modelTurn: { parts: [{ inlineData: { data: audio } }] } } });
    await new Promise((resolve) => setTimeout(resolve, 0));
    log.length = 0;
    await controller.stop();
    expect(log).toEqual([
      "processor disconnected",
      "source disconnected",
      "track stopped",
      "capture closed",
      "playback closed",
      "session closed",
    ]);
    expect(controller.isRunning).toBe(false);
    await controller.stop();
    await controller.start();
    expect(state.clientKeys).toEqual(["test-key", "test-key"]);
  });

  it("never opens a second session while a start is connecting", async () => {
    const { state, controller } = setup();
    state.deferOpen = true;
    const first = controller.start();
    const second = controller.start();
    await new Promise((resolve) => setTimeout(resolve, 0));
    state.openConnection!();
    await Promise.all([first, second]);
    expect(state.connects.length).toBe(1);
  });

  it("fails when the connection does not open in time, and closes it if it opens later", async () => {
    vi.useFakeTimers();
    const { log, state, controller } = setup();
    state.deferOpen = true;
    const starting = controller.start();
    const failed = expect(starting).rejects.toThrow("Could not connect to Gemini Live within 15 seconds");
    await vi.advanceTimersByTimeAsync(15_000);
    await failed;
    expect(controller.isRunning).toBe(false);
    state.openConnection!();
    await vi.advanceTimersByTimeAsync(0);
    expect(log).toContain("session closed");
  });

  it("closes the session at once when the microphone fails, and stays stopped", async () => {
    const { log, state, controller } = setup();
    state.microphoneError = new Error("Permission denied");
    await expect(controller.start()).rejects.toThrow("Permission denied");
    expect(controller.isRunning).toBe(false);
    expect(log).toEqual(["log Gemini Live connected", "session closed"]);
  });

  it("fails before connecting when there is no key", async () => {
    const { platform, state } = fakePlatform([]);
    const controller = new VoiceController(
      async () => {
        throw new Error("A Gemini API key is needed for voice control");
      },
      canvas([]),
      platform,
    );
    await expect(controller.start()).rejects.toThrow("A Gemini API key is needed for voice control");
    expect(state.connects.length).toBe(0);
  });
});

describe("VoiceController server messages", () => {
  it("answers function calls in order and runs them in the terminals", async () => {
    const { log, state, controller, deliver } = setup();
    await controller.start();
    deliver({
      toolCall: {
        functionCalls: [
          { id: "a", name: "run_command", args: { index: 1, command: "echo voice-ok" } },
          { id: "b", name: "get_terminal_output", args: '{"index": 1}' },
        ],
      },
    });
    deliver({ toolCall: {} });
    await vi.waitFor(() => expect(state.session.responses).toHaveLength(1));
    expect(log).toContain('write s1 "echo voice-ok"');
    expect(log.indexOf('write s1 "\\r"')).toBeGreaterThan(log.indexOf('write s1 "echo voice-ok"'));
    expect(state.session.responses).toEqual([
      {
        functionResponses: [
          { id: "a", name: "run_command", response: { ran: true } },
          { id: "b", name: "get_terminal_output", response: { ok: true, lines: ["voice-ok"], text: "voice-ok" } },
        ],
      },
    ]);
  });

  it("plays audio, logs the transcript, and drops audio while muted", async () => {
    let speaker = true;
    const { log, state, controller, deliver, settle } = setup({ speaker: () => speaker });
    await controller.start();
    const turn = {
      serverContent: {
        modelTurn: { parts: [{ inlineData: { data: audio } }, { inline_data: { data: audio } }, { text: "x" } as any] },
        outputTranscription: { text: "Done." },
      },
    };
    deliver(turn);
    await settle();
    expect(state.playback).toEqual([0, 0.1]);
    expect(log).toContain("log Gemini transcript: Done.");
    speaker = false;
    deliver(turn);
    await settle();
    expect(state.playback.length).toBe(2);
    expect(controller.isRunning).toBe(true);
  });

  it("logs errors and closes and changes nothing", async () => {
    const { log, state, controller } = setup();
    await controller.start();
    const { callbacks } = state.connects[0];
    callbacks.onerror({ message: "socket broke" });
    callbacks.onerror("odd");
    callbacks.onclose({ reason: "" });
    callbacks.onclose({ reason: "quota" });
    expect(log.slice(-4)).toEqual([
      "log Gemini Live error: socket broke",
      "log Gemini Live error: odd",
      "log Gemini Live closed: closed",
      "log Gemini Live closed: quota",
    ]);
    expect(controller.isRunning).toBe(true);
  });

  it("ignores messages of a session it has stopped", async () => {
    const { state, controller, deliver, settle } = setup();
    await controller.start();
    await controller.stop();
    deliver({ toolCall: { functionCalls: [{ id: "a", name: "list_sessions" }] } });
    deliver({ serverContent: { modelTurn: { parts: [{ inlineData: { data: audio } }] } } });
    await settle();
    expect(state.session.responses).toEqual([]);
    expect(state.playback).toEqual([]);
  });
});
