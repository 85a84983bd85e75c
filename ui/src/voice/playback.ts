// Plays the model's speech without gaps: every chunk is scheduled on the
// audio clock right where the previous one ends, never by timers.

import { PLAYBACK_RATE, base64ToBytes, pcm16ToFloat } from "./audio";

// The parts of an AudioContext the player uses, so tests can run it on a
// clock of their own.
export type PlaybackContext = {
  readonly currentTime: number;
  readonly destination: unknown;
  createBuffer(channels: number, frames: number, rate: number): { getChannelData(channel: number): Float32Array; duration: number };
  createBufferSource(): {
    buffer: unknown;
    connect(destination: any): unknown;
    start(when: number): void;
  };
  close(): Promise<void>;
};

export class Player {
  private context: PlaybackContext | null = null;
  private cursor = 0;

  constructor(
    private readonly makeContext: () => PlaybackContext,
    private readonly isSpeakerEnabled?: () => boolean,
  ) {}

  // Dropped chunks (muted speaker) are gone: unmuting plays only what comes
  // afterwards.
  play(base64: string): void {
    if (!base64) return;
    if (this.isSpeakerEnabled && !this.isSpeakerEnabled()) return;
    const samples = pcm16ToFloat(base64ToBytes(base64));
    if (samples.length === 0) return;
    if (!this.context) {
      this.context = this.makeContext();
      this.cursor = this.context.currentTime;
    }
    const context = this.context;
    const buffer = context.createBuffer(1, samples.length, PLAYBACK_RATE);
    buffer.getChannelData(0).set(samples);
    const source = context.createBufferSource();
    source.buffer = buffer;
    source.connect(context.destination);
    const startAt = Math.max(this.cursor, context.currentTime);
    source.start(startAt);
    this.cursor = startAt + samples.length / PLAYBACK_RATE;
  }

  // The user spoke over the model: what is already scheduled plays out, and
  // the next answer starts at once instead of queueing behind it.
  interrupt(): void {
    if (this.context) this.cursor = this.context.currentTime;
  }

  async close(): Promise<void> {
    const context = this.context;
    this.context = null;
    this.cursor = 0;
    if (context) await context.close();
  }
}
