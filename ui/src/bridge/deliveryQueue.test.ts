import { describe, expect, it } from "vitest";
import { BATCH_OUTPUT_CHARS, DeliveryQueue, SMALL_OUTPUT_CHARS } from "./deliveryQueue";
import type { CoreMessage } from "./protocol";

const output = (id: string, data: string, offset = 0): CoreMessage => ({ event: "terminal:data", payload: { id, data, offset } });
const exit = (id: string): CoreMessage => ({ event: "terminal:exit", payload: { id, code: 0 } });
const reply = (id: number): CoreMessage => ({ id, ok: null });

/** A short readable form: "a:5" for 5 characters of a's output, "exit:a", "reply:1". */
function shape(messages: CoreMessage[]): string[] {
  return messages.map((message) => {
    if (message.event === "terminal:data") return `${message.payload.id}:${message.payload.data.length}`;
    if (message.event) return `${message.event.split(":")[1]}:${message.payload.id}`;
    return `reply:${message.id}`;
  });
}

const bulk = BATCH_OUTPUT_CHARS / 2;

describe("DeliveryQueue", () => {
  const cases: { name: string; pushed: CoreMessage[]; batches: string[][] }[] = [
    {
      name: "what fits goes in one batch, in order",
      pushed: [output("a", "x".repeat(10)), reply(1), exit("a")],
      batches: [["a:10", "reply:1", "exit:a"]],
    },
    {
      name: "adjacent chunks of one session are joined, others are not",
      pushed: [output("a", "xx"), output("a", "yyy"), output("b", "z"), output("a", "w")],
      batches: [["a:5", "b:1", "a:1"]],
    },
    {
      name: "bulk past the batch's share waits for the next batch",
      pushed: [output("a", "x".repeat(bulk)), output("b", "y".repeat(bulk)), output("c", "z".repeat(bulk))],
      batches: [[`a:${bulk}`, `b:${bulk}`], [`c:${bulk}`]],
    },
    {
      name: "a chunk larger than a batch still goes alone",
      pushed: [output("a", "x".repeat(BATCH_OUTPUT_CHARS + 1)), output("b", "y".repeat(bulk))],
      batches: [[`a:${BATCH_OUTPUT_CHARS + 1}`], [`b:${bulk}`]],
    },
    {
      name: "an echo, a reply and another session's exit overtake held bulk",
      pushed: [
        output("a", "x".repeat(bulk)),
        output("b", "y".repeat(bulk + 1)),
        output("c", "k"),
        reply(7),
        exit("d"),
      ],
      batches: [[`a:${bulk}`, "c:1", "reply:7", "exit:d"], [`b:${bulk + 1}`]],
    },
    {
      name: "nothing overtakes held output of its own session",
      pushed: [
        output("a", "x".repeat(bulk)),
        output("b", "y".repeat(bulk + 1)),
        output("b", "k"),
        exit("b"),
      ],
      batches: [[`a:${bulk}`], [`b:${bulk + 2}`, "exit:b"]],
    },
    {
      name: "a small chunk overtakes only while it is small",
      pushed: [output("a", "x".repeat(BATCH_OUTPUT_CHARS)), output("b", "y".repeat(SMALL_OUTPUT_CHARS + 1)), output("c", "z".repeat(SMALL_OUTPUT_CHARS))],
      batches: [[`a:${BATCH_OUTPUT_CHARS}`, `c:${SMALL_OUTPUT_CHARS}`], [`b:${SMALL_OUTPUT_CHARS + 1}`]],
    },
  ];

  it.each(cases)("$name", ({ pushed, batches }) => {
    const queue = new DeliveryQueue();
    for (const message of pushed) queue.push(message);
    const taken: string[][] = [];
    while (queue.size > 0) taken.push(shape(queue.take()));
    expect(taken).toEqual(batches);
    expect(queue.take()).toEqual([]);
  });

  it("without bulk, hands over only what may overtake: replies, events and small output of sessions with nothing held", () => {
    const queue = new DeliveryQueue();
    for (const message of [output("a", "x".repeat(SMALL_OUTPUT_CHARS + 1)), output("a", "k"), output("b", "k"), reply(7), exit("c")]) {
      queue.push(message);
    }
    expect(shape(queue.take(false))).toEqual(["b:1", "reply:7", "exit:c"]);
    expect(shape(queue.take(false))).toEqual([]);
    expect(shape(queue.take())).toEqual([`a:${SMALL_OUTPUT_CHARS + 2}`]);
  });

  it("keeps each session's text and its last offset when it joins chunks", () => {
    const queue = new DeliveryQueue();
    queue.push(output("a", "ab", 2));
    queue.push(output("a", "c\u{1F600}", 7));
    queue.push(reply(1));
    expect(queue.take()).toEqual([output("a", "abc\u{1F600}", 7), reply(1)]);
  });

  it("hands everything over at once when the connection closes", () => {
    const queue = new DeliveryQueue();
    for (const id of ["a", "b", "c"]) queue.push(output(id, "x".repeat(bulk)));
    queue.push(output("c", "y"));
    expect(shape(queue.takeAll())).toEqual([`a:${bulk}`, `b:${bulk}`, `c:${bulk + 1}`]);
    expect(queue.size).toBe(0);
  });
});
