// What the core has sent and the page has not taken yet, in arrival order,
// with the lane of each message: a session's id for its events (its output,
// its exit, its foreground program), none for replies and broadcasts. The
// page takes one batch at a time. A batch carries at most
// BATCH_OUTPUT_CHARS of terminal output; past that, what is lane-less, or
// small and of a lane with nothing held, still goes along, so an echo or a
// reply never waits behind other terminals' floods. A message never
// overtakes an earlier one of its own lane, and adjacent chunks of one
// session's output travel as one.
//
// This is where the page's intake is paced: the page's main thread runs its
// tasks in order and has the emulators to feed, so every batch handed to it
// is work an echo would queue behind. One batch of BATCH_OUTPUT_CHARS at a
// time keeps that to about a frame's parsing.

import type { CoreMessage } from "./protocol";

/** Terminal output, in characters, that one batch carries before it holds bulk back: what
 * the page parses in a few milliseconds. Larger batches (with a larger in-flight bound in
 * the page) take one flood in faster and delay an echo among floods more, most of all in
 * the desktop window; see docs/performance.md. */
export const BATCH_OUTPUT_CHARS = 32 * 1024;
/** A chunk of output this small may overtake other sessions' held output: an echo, a prompt. */
export const SMALL_OUTPUT_CHARS = 4096;

type Entry = { message: CoreMessage; lane: string; chars: number };

const OUTPUT_EVENT = "terminal:data";

function laneOf(message: CoreMessage): string {
  if (typeof message.event !== "string") return "";
  const id = message.payload?.id;
  return typeof id === "string" ? id : "";
}

function isOutput(message: CoreMessage): boolean {
  return message.event === OUTPUT_EVENT && typeof message.payload?.data === "string";
}

export class DeliveryQueue {
  private entries: Entry[] = [];

  push(message: CoreMessage): void {
    this.entries.push({ message, lane: laneOf(message), chars: isOutput(message) ? message.payload.data.length : 0 });
  }

  get size(): number {
    return this.entries.length;
  }

  /**
   * The next batch, in order; empty when nothing waits. Without `bulk`, only
   * what may overtake held output: lane-less messages, and small ones of
   * lanes with nothing held.
   */
  take(bulk = true): CoreMessage[] {
    // The pump asks on every frame that arrives while the page handles a
    // batch, usually to find nothing may go: the queue is copied only when
    // something does.
    const taken = new Set<Entry>();
    const held = new Set<string>();
    let chars = 0;
    for (const entry of this.entries) {
      const fits =
        entry.chars <= SMALL_OUTPUT_CHARS || (bulk && (chars === 0 || chars + entry.chars <= BATCH_OUTPUT_CHARS));
      if (entry.lane === "" || (!held.has(entry.lane) && fits)) {
        taken.add(entry);
        chars += entry.chars;
      } else {
        held.add(entry.lane);
      }
    }
    if (taken.size === 0) return [];
    const batch = this.entries.filter((entry) => taken.has(entry)).map((entry) => entry.message);
    this.entries = this.entries.filter((entry) => !taken.has(entry));
    return joinAdjacentOutput(batch);
  }

  /** Everything that waits, in order, whatever its size. */
  takeAll(): CoreMessage[] {
    const all = this.entries.map((entry) => entry.message);
    this.entries = [];
    return joinAdjacentOutput(all);
  }
}

/** Joins runs of one session's output chunks into one chunk, with the run's end offset. */
function joinAdjacentOutput(messages: CoreMessage[]): CoreMessage[] {
  const joined: CoreMessage[] = [];
  for (const message of messages) {
    const last = joined[joined.length - 1];
    if (last && isOutput(last) && isOutput(message) && last.payload.id === message.payload.id) {
      joined[joined.length - 1] = {
        event: OUTPUT_EVENT,
        payload: { ...last.payload, data: last.payload.data + message.payload.data, offset: message.payload.offset },
      };
    } else {
      joined.push(message);
    }
  }
  return joined;
}
