// The page served by a real core, in Debian's chromium: it mounts, logs
// through the bridge, and the bridge answers commands as the protocol says.

import { spawnSync } from "node:child_process";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { connectBridge, launchBrowser, openPage, rawHttpStatus, startCore, type Core } from "./harness";

let core: Core;
let browser: Browser;

beforeAll(async () => {
  core = await startCore();
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await core?.stop();
});

describe("the served page", () => {
  it("mounts and says so in the core's output", async () => {
    const page = await openPage(browser, core);
    await core.waitForOutput("[FRONTEND] App mounted\n");
    expect(await page.title()).toBe("Loomdeck");
    await page.close();
  });

  it("answers the page document for a path that is not an asset", async () => {
    const response = await fetch(`${core.origin}/no/such/path`);
    expect(response.status).toBe(200);
    expect(response.headers.get("content-type")).toContain("text/html");
    expect(await response.text()).toContain('<div id="root">');
  });
});

describe("the bridge", () => {
  it("refuses an upgrade without the token, from a foreign origin, or for a foreign host", async () => {
    const upgrade = (target: string, headers: Record<string, string>) =>
      rawHttpStatus(core.port, [
        `GET ${target} HTTP/1.1`,
        ...Object.entries({
          Host: `127.0.0.1:${core.port}`,
          Connection: "Upgrade",
          Upgrade: "websocket",
          "Sec-WebSocket-Version": "13",
          "Sec-WebSocket-Key": "dGhlIHNhbXBsZSBub25jZQ==",
          ...headers,
        }).map(([name, value]) => `${name}: ${value}`),
      ]);
    const good = `/bridge?token=${core.token}`;
    expect(await upgrade(good, { Origin: core.origin })).toBe(101);
    expect(await upgrade(`/bridge?token=${core.token}x`, {})).toBe(403);
    expect(await upgrade("/bridge", {})).toBe(403);
    expect(await upgrade(good, { Origin: "http://evil.example" })).toBe(403);
    expect(await upgrade(good, { Origin: `https://127.0.0.1:${core.port}` })).toBe(403);
    expect(await upgrade(good, { Host: `rebound.example:${core.port}` })).toBe(403);
    expect(await upgrade(good, { Host: `localhost:${core.port}`, Origin: `http://localhost:${core.port}` })).toBe(101);
  });

  it("rejects an unknown command and a malformed frame, and stays open", async () => {
    const client = await connectBridge(core);
    await expect(client.invoke("Log_Frontend", { message: "x" })).rejects.toBe("unknown command: Log_Frontend");
    expect(await client.raw("not json")).toEqual({
      id: null,
      error: "invalid message: expected a JSON object with an integer id and a string cmd",
    });
    expect(await client.raw(JSON.stringify({ id: 5, cmd: 7 }))).toEqual({ id: 5, error: "invalid message: cmd must be a string" });
    await expect(client.invoke("log_frontend", {})).rejects.toBe("invalid args for command log_frontend: missing required key message");
    await client.close();
  });

  it("writes a multi-line log_frontend message unchanged, and an empty one as the bare prefix", async () => {
    const client = await connectBridge(core);
    expect(await client.invoke("log_frontend", { message: "first line\nsecond line" })).toBeNull();
    expect(await client.invoke("log_frontend", { message: "" })).toBeNull();
    await core.waitForOutput("[FRONTEND] first line\nsecond line\n");
    await core.waitForOutput(/^\[FRONTEND\] $/m);
    await client.close();
  });

  it("answers the desktop-only window operations with a clear error in --serve mode", async () => {
    const client = await connectBridge(core);
    await expect(client.invoke("window:start_drag")).rejects.toBe(
      "window:start_drag needs the desktop window; it is not available in --serve mode",
    );
    await client.close();
  });
});

describe("start-up", () => {
  it("names the failure and exits non-zero when the port is taken", async () => {
    const second = spawnSync(process.env.TESSALOOM_BIN!, ["--serve", "--port", String(core.port)], {
      encoding: "utf8",
      timeout: 10_000,
    });
    expect(second.status).toBe(1);
    expect(second.stderr).toBe(`tessaloom: cannot start the bridge server: bind 127.0.0.1:${core.port}: Address already in use\n`);
  });
});
