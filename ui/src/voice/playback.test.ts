import { describe, expect, it } from "vitest";
import { bytesToBase64, int16ToLittleEndianBytes } from "./audio";
import { Player, type PlaybackContext } from "./playback";

class FakeContext implements PlaybackContext {
  currentTime = 10;
  destination = {};
  started: { at: number; frames: number }[] = [];
  closed = false;
  createBuffer(_channels: number, frames: number, rate: number) {
    const data = new Float32Array(frames);
    return { getChannelData: () => data, duration: frames / rate };
  }
  createBufferSource() {
    const source = {
      buffer: null as any,
      connect: () => source,
      start: (at: number) => this.started.push({ at, frames: (source.buffer as any).getChannelData(0).length }),
    };
    return source;
  }
  async close() {
    this.closed = true;
  }
}

// 2400 frames are 0.1 s at 24 kHz.
const chunk = (frames = 2400) => bytesToBase64(int16ToLittleEndianBytes(new Int16Array(frames)));

function setup(speaker = { on: true }) {
  const contexts: FakeContext[] = [];
  const player = new Player(
    () => {
      const context = new FakeContext();
      contexts.push(context);
      return context;
    },
    () => speaker.on,
  );
  return { player, contexts, speaker };
}

describe("Player", () => {
  it("starts the first chunk at once and the next exactly where the first ends", () => {
    const { player, contexts } = setup();
    player.play(chunk());
    contexts[0].currentTime = 10.05;
    player.play(chunk());
    expect(contexts[0].started.map((s) => s.at)).toEqual([10, 10.1]);
  });

  it("starts a late chunk at once", () => {
    const { player, contexts } = setup();
    player.play(chunk());
    contexts[0].currentTime = 12;
    player.play(chunk());
    expect(contexts[0].started[1].at).toBe(12);
  });

  it("after an interruption starts the next chunk at once though earlier ones are scheduled", () => {
    const { player, contexts } = setup();
    player.play(chunk());
    player.play(chunk());
    contexts[0].currentTime = 10.05;
    player.interrupt();
    player.play(chunk());
    expect(contexts[0].started.map((s) => s.at)).toEqual([10, 10.1, 10.05]);
  });

  it("drops chunks while muted and plays only those that come after unmuting", () => {
    const { player, contexts, speaker } = setup();
    speaker.on = false;
    player.play(chunk(100));
    expect(contexts.length).toBe(0);
    speaker.on = true;
    player.play(chunk(200));
    expect(contexts[0].started).toEqual([{ at: 10, frames: 200 }]);
  });

  it("closes its context and makes a new one at the next chunk", async () => {
    const { player, contexts } = setup();
    player.play(chunk());
    await player.close();
    expect(contexts[0].closed).toBe(true);
    player.play(chunk());
    expect(contexts.length).toBe(2);
  });
});
