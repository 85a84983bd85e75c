// The Gemini API key in the desktop keyring: stored through the Secret
// Service, found again by the next process, overridden by GEMINI_API_KEY, and
// kept for the process only when there is no keyring service. Run by
// scripts/desktop-voice-smoke.sh on a private session bus with its own
// throw-away keyring; never against the user's own keyring.

import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { connectBridge, startCore } from "./harness";

const home = mkdtempSync(join(tmpdir(), "loomdeck-keyring-"));
afterAll(() => rmSync(home, { recursive: true, force: true }));

async function withCore<T>(env: Record<string, string>, run: (invoke: (cmd: string, args?: object) => Promise<any>) => Promise<T>) {
  const core = await startCore({ home, env });
  const bridge = await connectBridge(core);
  try {
    return await run((cmd, args) => bridge.invoke(cmd, args as Record<string, unknown>));
  } finally {
    await bridge.close();
    await core.stop();
  }
}

function filesContaining(folder: string, text: string): string[] {
  const found: string[] = [];
  for (const name of readdirSync(folder)) {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) found.push(...filesContaining(path, text));
    else if (readFileSync(path).includes(text)) found.push(path);
  }
  return found;
}

const privateKeyring = process.env.LOOMDECK_TEST_KEYRING === "1";

describe("the API key setting", () => {
  it.skipIf(!privateKeyring)("goes to the keyring and is found by the next start, never in a plain file", async () => {
    const secret = "keyring-test-" + Math.random().toString(16).slice(2);
    const stored = await withCore({ GEMINI_API_KEY: "" }, (invoke) => invoke("voice:set_api_key", { key: secret }));
    expect(stored).toEqual({ keySource: "keyring", notice: null });
    const found = await withCore({ GEMINI_API_KEY: "" }, (invoke) => invoke("voice:get_settings"));
    expect(found).toMatchObject({ apiKey: secret, keySource: "keyring" });
    const fromEnvironment = await withCore({ GEMINI_API_KEY: "from-env" }, (invoke) => invoke("voice:get_settings"));
    expect(fromEnvironment).toMatchObject({ apiKey: "from-env", keySource: "environment" });
    expect(filesContaining(home, secret)).toEqual([]);
  });

  it("without a keyring service is kept for the running process only, and says so", async () => {
    await withCore({ GEMINI_API_KEY: "", DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/bus" }, async (invoke) => {
      const stored = await invoke("voice:set_api_key", { key: "process-only" });
      expect(stored.keySource).toBe("session");
      expect(stored.notice).toMatch(/^No keyring service is available \(.+\); the API key is kept only until Loomdeck quits\.$/);
      expect(await invoke("voice:get_settings")).toMatchObject({ apiKey: "process-only", keySource: "session" });
    });
  });
});

if (!privateKeyring) console.log("keyring test skipped: no private keyring (run scripts/desktop-voice-smoke.sh)");
