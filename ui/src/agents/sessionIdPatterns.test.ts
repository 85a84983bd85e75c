import { describe, expect, it } from "vitest";
import { scrapeSessionId } from "./sessionIdPatterns";

const UUID = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

describe("scrapeSessionId", () => {
  it.each([
    ["Session ID: " + UUID, UUID],
    ["│  Session ID:   " + UUID + "   │", UUID],
    ["sessionid=" + UUID, UUID],
    ["SESSION  ID : ABCDEF12", "ABCDEF12"],
    ["session_id=deadbeef0042", "deadbeef0042"],
    ['{"session_id": 12345678}', null],
    ["session_id:  " + UUID, UUID],
    // Seven characters is too short to be an id.
    ["Session ID: abc1234", null],
    ["Session ID: deadbeefxyz", "deadbeef"],
    ["Session: " + UUID, null],
    ["no id here", null],
  ])("%j gives %s", (text, id) => {
    expect(scrapeSessionId(text)).toBe(id);
  });

  it("prefers a Session ID line over an earlier session_id one", () => {
    expect(scrapeSessionId("session_id=11111111\nSession ID: 22222222")).toBe("22222222");
  });
});
