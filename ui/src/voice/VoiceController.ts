// One live speech session with the Gemini Live API: the microphone streams
// to it, its spoken answers play through the speakers, and its function
// calls act on the canvas's terminals.

import { GoogleGenAI, Modality } from "@google/genai";
import { CAPTURE_MIME_TYPE, encodeCaptureBlock, PLAYBACK_RATE } from "./audio";
import { FUNCTION_DECLARATIONS, LIVE_MODEL, SYSTEM_INSTRUCTION } from "./declarations";
import { runFunctionCalls, type FunctionCall, type FunctionCallTarget } from "./functionCalls";
import { Player, type PlaybackContext } from "./playback";

export const CONNECT_TIMEOUT_MS = 15_000;
export const CAPTURE_BLOCK_FRAMES = 4096;

export type VoiceDependencies = FunctionCallTarget & {
  // Absent means the model's audio always plays.
  isSpeakerEnabled?: () => boolean;
};

// Where to connect, asked at every start so that a key changed in between
// is used by the next session.
export type LiveSettings = { apiKey: string; baseUrl?: string | null };

export type LiveServerMessageLike = {
  toolCall?: { functionCalls?: FunctionCall[] };
  serverContent?: {
    interrupted?: boolean;
    modelTurn?: { parts?: { inlineData?: { data?: string }; inline_data?: { data?: string } }[] };
    outputTranscription?: { text?: string };
  };
};

export type LiveSessionLike = {
  sendRealtimeInput(params: { audio: { data: string; mimeType: string } }): void;
  sendToolResponse(params: { functionResponses: unknown[] }): void;
  close(): void;
};

export type LiveCallbacks = {
  onopen: () => void;
  onmessage: (message: LiveServerMessageLike) => void;
  onerror: (event: unknown) => void;
  onclose: (event: { reason?: string }) => void;
};

export type LiveClient = {
  live: { connect(params: { model: string; config: Record<string, unknown>; callbacks: LiveCallbacks }): Promise<LiveSessionLike> };
};

type CaptureNode = { connect(target: unknown): unknown; disconnect(): void };
type ProcessorNode = CaptureNode & {
  onaudioprocess: ((event: { inputBuffer: { getChannelData(channel: number): Float32Array } }) => void) | null;
};
export type CaptureContext = {
  readonly sampleRate: number;
  readonly destination: unknown;
  createMediaStreamSource(stream: any): CaptureNode;
  createScriptProcessor(frames: number, inputs: number, outputs: number): ProcessorNode;
  close(): Promise<void>;
};
export type MicrophoneStream = { getTracks(): { stop(): void }[] };

// The web view's facilities, replaceable in tests.
export type Platform = {
  createClient: (settings: LiveSettings) => LiveClient;
  getMicrophone: () => Promise<MicrophoneStream>;
  createCaptureContext: () => CaptureContext;
  createPlaybackContext: () => PlaybackContext;
  connectTimeoutMs: number;
};

export const browserPlatform: Platform = {
  createClient: ({ apiKey, baseUrl }) =>
    new GoogleGenAI({ apiKey, ...(baseUrl ? { httpOptions: { baseUrl } } : {}) }) as unknown as LiveClient,
  getMicrophone: () => navigator.mediaDevices.getUserMedia({ audio: true }),
  createCaptureContext: () => new AudioContext() as unknown as CaptureContext,
  createPlaybackContext: () => new AudioContext({ sampleRate: PLAYBACK_RATE }) as unknown as PlaybackContext,
  connectTimeoutMs: CONNECT_TIMEOUT_MS,
};

function errorText(error: unknown): string {
  if (error && typeof error === "object" && "message" in error && (error as { message: unknown }).message)
    return String((error as { message: unknown }).message);
  return String(error);
}

export class VoiceController {
  private running = false;
  private starting: Promise<void> | null = null;
  private session: LiveSessionLike | null = null;
  private microphone: MicrophoneStream | null = null;
  private captureContext: CaptureContext | null = null;
  private source: CaptureNode | null = null;
  private processor: ProcessorNode | null = null;
  private player: Player;
  // Bumped at every start and stop, so that a session that is no longer
  // ours cannot play into the next one's speakers.
  private generation = 0;

  constructor(
    private readonly settings: () => Promise<LiveSettings>,
    private readonly deps: VoiceDependencies,
    private readonly platform: Platform = browserPlatform,
  ) {
    this.player = new Player(platform.createPlaybackContext, deps.isSpeakerEnabled);
  }

  get isRunning(): boolean {
    return this.running;
  }

  // A start while another is connecting joins it: there is never more than
  // one live session.
  start(): Promise<void> {
    if (this.running) return Promise.resolve();
    if (!this.starting) this.starting = this.startSession().finally(() => (this.starting = null));
    return this.starting;
  }

  async stop(): Promise<void> {
    if (!this.running) return;
    this.running = false;
    this.generation++;
    this.processor?.disconnect();
    this.source?.disconnect();
    if (this.processor) this.processor.onaudioprocess = null;
    this.processor = null;
    this.source = null;
    for (const track of this.microphone?.getTracks() ?? []) track.stop();
    this.microphone = null;
    const capture = this.captureContext;
    this.captureContext = null;
    await capture?.close();
    await this.player.close();
    const session = this.session;
    this.session = null;
    session?.close();
  }

  private async startSession(): Promise<void> {
    const generation = ++this.generation;
    const settings = await this.settings();
    const client = this.platform.createClient(settings);
    const session = await this.connect(client, generation);
    let microphone: MicrophoneStream | null = null;
    let capture: CaptureContext | null = null;
    try {
      microphone = await this.platform.getMicrophone();
      capture = this.platform.createCaptureContext();
      const source = capture.createMediaStreamSource(microphone);
      const processor = capture.createScriptProcessor(CAPTURE_BLOCK_FRAMES, 1, 1);
      const rate = capture.sampleRate;
      processor.onaudioprocess = (event) => {
        const data = encodeCaptureBlock(event.inputBuffer.getChannelData(0), rate);
        this.session?.sendRealtimeInput({ audio: { data, mimeType: CAPTURE_MIME_TYPE } });
      };
      source.connect(processor);
      // The processor writes nothing; being connected keeps it running.
      processor.connect(capture.destination);
      this.session = session;
      this.microphone = microphone;
      this.captureContext = capture;
      this.source = source;
      this.processor = processor;
      this.running = true;
    } catch (error) {
      // A session without a microphone would only cost the user quota.
      this.generation++;
      for (const track of microphone?.getTracks() ?? []) track.stop();
      await capture?.close().catch(() => {});
      session.close();
      throw error;
    }
  }

  private async connect(client: LiveClient, generation: number): Promise<LiveSessionLike> {
    const log = this.deps.log;
    let timedOut = false;
    const connecting = client.live.connect({
      model: LIVE_MODEL,
      config: {
        responseModalities: [Modality.AUDIO],
        outputAudioTranscription: {},
        tools: [{ functionDeclarations: FUNCTION_DECLARATIONS }],
        systemInstruction: SYSTEM_INSTRUCTION,
      },
      callbacks: {
        onopen: () => log("Gemini Live connected"),
        onmessage: (message) => {
          if (generation === this.generation) void this.handleMessage(message, generation, session);
        },
        onerror: (event) => log(`Gemini Live error: ${errorText(event)}`),
        onclose: (event) => log(`Gemini Live closed: ${event?.reason || "closed"}`),
      },
    });
    let opened: LiveSessionLike | null = null;
    const session = () => opened;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const timeout = new Promise<never>((_, reject) => {
      timer = setTimeout(() => {
        timedOut = true;
        reject(new Error(`Could not connect to Gemini Live within ${this.platform.connectTimeoutMs / 1000} seconds`));
      }, this.platform.connectTimeoutMs);
    });
    // A session that opens after we gave up is closed at once.
    connecting.then(
      (late) => {
        if (timedOut) late.close();
      },
      () => {},
    );
    try {
      opened = await Promise.race([connecting, timeout]);
      return opened;
    } finally {
      clearTimeout(timer);
    }
  }

  // `session` gives the session once `connect` has handed it over: the
  // client delivers messages that came before that moment afterwards.
  private async handleMessage(
    message: LiveServerMessageLike,
    generation: number,
    session: () => LiveSessionLike | null,
  ): Promise<void> {
    try {
      if (message.toolCall) {
        const responses = await runFunctionCalls(message.toolCall.functionCalls ?? [], this.deps);
        if (responses.length > 0) session()?.sendToolResponse({ functionResponses: responses });
      }
    } catch (error) {
      // A failed core command or spawn leaves the whole message unanswered.
      console.error("voice function call failed", error);
      return;
    }
    const content = message.serverContent;
    // Stopped while the calls ran: the speakers belong to the next session.
    if (!content || generation !== this.generation) return;
    if (content.interrupted) this.player.interrupt();
    for (const part of content.modelTurn?.parts ?? []) {
      const data = (part.inlineData ?? part.inline_data)?.data;
      if (data) this.player.play(data);
    }
    const transcript = content.outputTranscription?.text;
    if (transcript) this.deps.log(`Gemini transcript: ${transcript}`);
  }
}
