import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { scrapeSessionId, scrapeSessionIds } from "./sessionIdPatterns";

// Claude Code 2.1.348's status screen in a terminal of 60 columns, as its
// emulator's rows: the Session ID runs onto a second row.
const CLAUDE_STATUS_60_COLUMNS = readFileSync(join(__dirname, "fixtures", "claude-status-60-columns.txt"), "utf8");
// Codex 0.177.3's status dialog on its Session tab, 60 columns: the id sits
// below its label and runs onto a third row.
const CODEX_STATUS_60_COLUMNS = readFileSync(join(__dirname, "fixtures", "codex-status-session-tab-60-columns.txt"), "utf8");

const UUID = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
const OTHER = "5e1c7a90-2b3d-4c5e-8f60-718293a4b5c6";

describe("scrapeSessionId", () => {
  it.each([
    ["Session ID: " + UUID, UUID],
    ["│  Session ID:   " + UUID + "   │", UUID],
    ["sessionid=" + UUID, UUID],
    ["SESSION  ID : " + UUID.toUpperCase(), UUID.toUpperCase()],
    ["session_id=" + UUID, UUID],
    ['{"session_id": 12345678}', null],
    // Only a whole uuid counts: a cut one would resume nothing.
    ["Session ID: " + UUID.slice(0, 32), null],
    ["Session ID: deadbeef0042", null],
    ["Session ID: " + UUID + "0", null],
    ["Session ID: " + UUID + "xyz", UUID],
    ["Session: " + UUID, UUID],
    ["Session name: " + UUID, null],
    ["no id here", null],
    // Broken over two rows by the agent's layout, inside its frame or not.
    ["Session ID: " + UUID.slice(0, 32) + "\n" + UUID.slice(32), UUID],
    [" │ Session ID: " + UUID.slice(0, 30) + "   │\n │ " + UUID.slice(30) + "      │", UUID],
    ["Session ID:\n    " + UUID, UUID],
    ["Session ID: " + UUID.slice(0, 9) + "\n" + UUID.slice(9, 20) + "\n" + UUID.slice(20), UUID],
    // A piece that cannot grow into a uuid is not joined to what follows.
    ["Session ID: " + UUID.slice(0, 10) + "x\n" + UUID.slice(10), null],
    ["Session ID: 0199a1b2c\n3d4-7e5f-8a9b-0c1d2e3f4a5b", null],
    // A whole id ends at the row's end; the next row is other text.
    ["Session ID: " + UUID + "\n" + "abc", UUID],
    ["Session ID: " + UUID.slice(0, 32) + "\ncwd: /work/app", null],
  ])("%j gives %s", (text, id) => {
    expect(scrapeSessionId(text)).toBe(id);
  });

  it.each([
    ["Claude's", CLAUDE_STATUS_60_COLUMNS, "Session ID:                 226b8240-73dc-479f-9373-149e\n", "226b8240-73dc-479f-9373-149ea25853fd"],
    ["Codex's", CODEX_STATUS_60_COLUMNS, "01a27c97-e22e-7c60-8ca0-8fd4abd3978\n", "01a27c97-e22e-7c60-8ca0-8fd4abd39789"],
  ])("reads the whole id from %s status screen in a narrow window", (_, screen, cutRow, id) => {
    expect(screen).toContain(cutRow);
    expect(scrapeSessionId(screen)).toBe(id);
  });

  it("prefers a Session ID line over an earlier session_id one", () => {
    expect(scrapeSessionId("session_id=" + OTHER + "\nSession ID: " + UUID)).toBe(UUID);
    expect(scrapeSessionIds("session_id=" + OTHER + "\nSession ID: " + UUID)).toEqual([UUID, OTHER]);
  });

  it("passes over the ids that were on screen before", () => {
    const screen = "Session ID: " + OTHER + "\n$ claude\nSession ID: " + UUID;
    expect(scrapeSessionId(screen, new Set([OTHER]))).toBe(UUID);
    expect(scrapeSessionId(screen, new Set([OTHER, UUID]))).toBeNull();
  });
});
