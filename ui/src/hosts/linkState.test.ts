import { describe, expect, it } from "vitest";
import { retryDelayMs } from "./backoff";
import { IDLE, LinkStatus, isLastingFailure, linkNotice, notInstalledHost, stepLink, type LinkEvent, type LinkState } from "./linkState";

describe("the back-off", () => {
  it("doubles from 1 s to at most 30 s", () => {
    expect([0, 1, 2, 3, 4, 5, 6, 40].map(retryDelayMs)).toEqual([1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000]);
  });
});

function run(events: LinkEvent[]): LinkState[] {
  const states: LinkState[] = [];
  let state = IDLE;
  for (const event of events) states.push((state = stepLink(state, event)));
  return states;
}

describe("a link's state", () => {
  it("backs off further with each failed attempt and starts over once connected", () => {
    const states = run([
      { kind: "connect" },
      { kind: "open" },
      { kind: "drop", now: 0 },
      { kind: "connect" },
      { kind: "drop", now: 10_000, error: "cannot reach build: Connection refused" },
      { kind: "connect" },
      { kind: "drop", now: 20_000 },
      { kind: "connect" },
      { kind: "open" },
      { kind: "drop", now: 50_000 },
    ]);
    const lost = states.filter((state) => state.kind === "lost");
    expect(lost).toEqual([
      { kind: "lost", failures: 1, retryAt: 1000, error: null },
      { kind: "lost", failures: 2, retryAt: 12_000, error: "cannot reach build: Connection refused" },
      { kind: "lost", failures: 3, retryAt: 24_000, error: null },
      { kind: "lost", failures: 1, retryAt: 51_000, error: null },
    ]);
  });

  it("stays failed on a lasting refusal until asked to connect again", () => {
    const states = run([{ kind: "connect" }, { kind: "refuse", error: "tessaloom-server is not installed on build" }, { kind: "connect" }]);
    expect(states.map((state) => state.kind)).toEqual(["connecting", "failed", "connecting"]);
  });

  it.each([
    ["tessaloom-server is not installed on build", true, "build"],
    ["the server on build speaks version 2; this Loomdeck needs 1", true, null],
    ["a b is not a host name: it holds a space or a control character", true, null],
    ["cannot reach build: ssh: connect to host build port 22: Connection refused", false, null],
  ])("%j", (error, lasting, missingOn) => {
    expect(isLastingFailure(error)).toBe(lasting);
    expect(notInstalledHost(error)).toBe(missingOn);
  });

  it("words the notice of a lost link with the seconds left", () => {
    expect(linkNotice("build", { kind: "lost", failures: 1, retryAt: 4_000, error: null }, 1_200)).toBe(
      "connection to build lost — reconnecting in 3 s",
    );
    expect(linkNotice("build", { kind: "lost", failures: 2, retryAt: 4_000, error: "cannot reach build: timeout" }, 5_000)).toBe(
      "connection to build lost — reconnecting in 0 s (cannot reach build: timeout)",
    );
    expect(linkNotice("build", { kind: "failed", error: "tessaloom-server is not installed on build" }, 0)).toBe(
      "tessaloom-server is not installed on build",
    );
    expect(linkNotice("build", { kind: "connected" }, 0)).toBeNull();
  });

  it("tells its listeners of changes only", () => {
    const status = new LinkStatus();
    let heard = 0;
    status.subscribe(() => heard++);
    status.step({ kind: "connect" });
    status.step({ kind: "connect" });
    status.step({ kind: "open" });
    expect(heard).toBe(2);
    expect(status.get()).toEqual({ kind: "connected" });
  });
});
