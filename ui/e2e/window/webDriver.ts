// A small client of the W3C WebDriver HTTP API, enough to drive the desktop
// window through Debian's WebKitWebDriver: sessions, scripts, pointer and
// key actions, and the page's prompts. Plain fetch, one request at a time.

const ELEMENT_KEY = "element-6066-11e4-a5ea-4a3b2d2b7d5f";

export type Point = { x: number; y: number };

export type PointerStep =
  | { type: "pointerMove"; x: number; y: number; duration?: number }
  | { type: "pointerDown" | "pointerUp"; button: number }
  | { type: "pause"; duration: number };

export class WebDriverError extends Error {
  constructor(
    readonly code: string,
    message: string,
  ) {
    super(`${code}: ${message}`);
  }
}

export class WebDriverSession {
  private constructor(
    private readonly base: string,
    readonly id: string,
  ) {}

  /** Starts a session whose browser is `binary` with `args`, as WebKitGTK's driver launches it. */
  static async start(driverUrl: string, binary: string, args: string[]): Promise<WebDriverSession> {
    const value = await request(driverUrl, "POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args } } },
    });
    return new WebDriverSession(driverUrl, value.sessionId);
  }

  private call(method: string, path: string, body?: unknown): Promise<any> {
    return request(this.base, method, `/session/${this.id}${path}`, body);
  }

  /**
   * Runs `body` (a function body; `arguments` holds `args`) in the page and
   * resolves with what it returns, awaiting a returned promise.
   */
  async evaluate<T>(body: string, args: unknown[] = []): Promise<T> {
    const script = `
      const done = arguments[arguments.length - 1];
      const args = Array.prototype.slice.call(arguments, 0, -1);
      Promise.resolve().then(() => (async function () { ${body} }).apply(null, args))
        .then((value) => done({ returned: value === undefined ? null : value }), (error) => done({ thrown: String(error && error.stack || error) }));`;
    const result = await this.call("POST", "/execute/async", { script, args });
    if (result && typeof result === "object" && "thrown" in result) throw new Error(`in the page: ${result.thrown}`);
    return result?.returned as T;
  }

  async pointer(steps: PointerStep[]): Promise<void> {
    const actions = steps.map((step) =>
      step.type === "pointerMove" ? { ...step, x: Math.round(step.x), y: Math.round(step.y), origin: "viewport" } : step,
    );
    await this.call("POST", "/actions", {
      actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions }],
    });
    await this.call("DELETE", "/actions");
  }

  /** Types `text` into the focused element; WebDriver's key codes (e.g. "\uE007", Enter) are keys. */
  async keys(text: string): Promise<void> {
    const actions = [...text].flatMap((key) => [
      { type: "keyDown", value: key },
      { type: "keyUp", value: key },
    ]);
    await this.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
    await this.call("DELETE", "/actions");
  }

  async findElement(selector: string): Promise<string> {
    const value = await this.call("POST", "/element", { using: "css selector", value: selector });
    return value[ELEMENT_KEY];
  }

  /** The open prompt's text, or null when none is open. */
  async promptText(): Promise<string | null> {
    try {
      return await this.call("GET", "/alert/text");
    } catch (error) {
      if (error instanceof WebDriverError && error.code === "no such alert") return null;
      throw error;
    }
  }

  async answerPrompt(text: string): Promise<void> {
    await this.call("POST", "/alert/text", { text });
    await this.call("POST", "/alert/accept", {});
  }

  async end(): Promise<void> {
    await this.call("DELETE", "").catch(() => {});
  }
}

async function request(base: string, method: string, path: string, body?: unknown): Promise<any> {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? undefined : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  const parsed = text ? JSON.parse(text) : {};
  const value = parsed.value;
  if (!response.ok || (value && typeof value === "object" && typeof value.error === "string" && value.error !== ""))
    throw new WebDriverError(value?.error ?? String(response.status), value?.message ?? text);
  return value;
}
