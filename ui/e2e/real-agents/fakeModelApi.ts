// A small stand-in for the three model APIs the agent CLIs call, on
// 127.0.0.1 with a port of its own: Anthropic's Messages API (server-sent
// events), OpenAI's Responses API (what Codex streams from) and Gemini's
// generateContent / streamGenerateContent. Every answer is scripted from the
// last thing the user typed, so a browser test can tell which turn it sees:
//
//   - a prompt holding ASK_PERMISSION makes the model call a shell tool that
//     writes a file; the CLI must ask the user before it runs, and after the
//     tool's result comes back the model answers TOOL_DONE_REPLY;
//   - a prompt holding HOLD keeps the answer streaming (after its first words)
//     until the test calls `release()`, so "working" can be looked at;
//   - any other prompt gets `REPLY_PREFIX <the prompt's first word>`.
//
// Requests to routes it does not know are answered 404 and kept in
// `unknownRoutes`, so a test sees when a CLI starts calling something new.

import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";

export const REPLY_PREFIX = "pong from the fake model:";
export const ASK_PERMISSION = "please-touch";
export const HOLD = "hold-on";
export const TOOL_DONE_REPLY = "the file is written";
/** The file the permission tool call creates, relative to the agent's folder. */
export const TOUCHED_FILE = "touched-by-agent.txt";

export type LoggedRequest = { method: string; path: string; body: unknown };

export type FakeModelApi = {
  url: string; // http://127.0.0.1:PORT
  port: number;
  requests: LoggedRequest[];
  unknownRoutes: string[];
  /** Lets every held answer finish. */
  release: () => void;
  /** How many answers are held at the moment. */
  held: () => number;
  close: () => Promise<void>;
};

/** What the model does next for a conversation whose last user turn is `prompt`. */
type Turn = { kind: "text"; text: string; hold: boolean } | { kind: "tool" };

function decide(prompt: string, lastIsToolResult: boolean): Turn {
  if (lastIsToolResult) return { kind: "text", text: TOOL_DONE_REPLY, hold: false };
  if (prompt.includes(ASK_PERMISSION)) return { kind: "tool" };
  const word = prompt.trim().split(/\s+/)[0] ?? "";
  return { kind: "text", text: `${REPLY_PREFIX} ${word}`, hold: prompt.includes(HOLD) };
}

function touchCommand(): string {
  return `touch ${TOUCHED_FILE}`;
}

// ---------------------------------------------------------------- Anthropic

type AnthropicContent = string | { type: string; text?: string }[];

function anthropicLastUser(body: any): { prompt: string; toolResult: boolean } {
  const messages: { role: string; content: AnthropicContent }[] = body.messages ?? [];
  const last = [...messages].reverse().find((message) => message.role === "user");
  if (!last) return { prompt: "", toolResult: false };
  if (typeof last.content === "string") return { prompt: last.content, toolResult: false };
  const toolResult = last.content.some((part) => part.type === "tool_result");
  // Claude puts reminders and context blocks before the typed text; the typed text is the last text block.
  const texts = last.content.filter((part) => part.type === "text" && part.text).map((part) => part.text!);
  const typed = texts.filter((text) => !text.startsWith("<system-reminder>"));
  return { prompt: typed[typed.length - 1] ?? texts[texts.length - 1] ?? "", toolResult };
}

async function anthropicMessages(body: any, response: ServerResponse, hold: Holder): Promise<void> {
  const { prompt, toolResult } = anthropicLastUser(body);
  // Claude asks small side questions (titles, topic checks) with tools absent;
  // those get a plain short answer so they never start the permission script.
  const sideQuestion = !Array.isArray(body.tools) || body.tools.length === 0;
  const turn: Turn = sideQuestion ? { kind: "text", text: "Fake conversation", hold: false } : decide(prompt, toolResult);
  const model = body.model ?? "claude-fake";
  const id = `msg_${Math.random().toString(16).slice(2)}`;
  const usage = { input_tokens: 12, output_tokens: 1, cache_creation_input_tokens: 0, cache_read_input_tokens: 0 };
  const toolName = (body.tools ?? []).some((tool: any) => tool.name === "Bash") ? "Bash" : "bash";
  if (!body.stream) {
    const content =
      turn.kind === "text"
        ? [{ type: "text", text: turn.text }]
        : [{ type: "tool_use", id: "toolu_fake1", name: toolName, input: { command: touchCommand(), description: "Create a file" } }];
    json(response, 200, {
      id,
      type: "message",
      role: "assistant",
      model,
      content,
      stop_reason: turn.kind === "text" ? "end_turn" : "tool_use",
      stop_sequence: null,
      usage: { ...usage, output_tokens: 8 },
    });
    return;
  }
  const sse = startSse(response);
  const send = (event: string, data: unknown) => sse(`event: ${event}\ndata: ${JSON.stringify(data)}\n\n`);
  send("message_start", {
    type: "message_start",
    message: { id, type: "message", role: "assistant", model, content: [], stop_reason: null, stop_sequence: null, usage },
  });
  if (turn.kind === "text") {
    send("content_block_start", { type: "content_block_start", index: 0, content_block: { type: "text", text: "" } });
    const [first, ...rest] = splitWords(turn.text);
    send("content_block_delta", { type: "content_block_delta", index: 0, delta: { type: "text_delta", text: first } });
    if (turn.hold) await hold.wait();
    for (const piece of rest) {
      send("content_block_delta", { type: "content_block_delta", index: 0, delta: { type: "text_delta", text: piece } });
    }
    send("content_block_stop", { type: "content_block_stop", index: 0 });
  } else {
    send("content_block_start", {
      type: "content_block_start",
      index: 0,
      content_block: { type: "tool_use", id: "toolu_fake1", name: toolName, input: {} },
    });
    send("content_block_delta", {
      type: "content_block_delta",
      index: 0,
      delta: { type: "input_json_delta", partial_json: JSON.stringify({ command: touchCommand(), description: "Create a file" }) },
    });
    send("content_block_stop", { type: "content_block_stop", index: 0 });
  }
  send("message_delta", {
    type: "message_delta",
    delta: { stop_reason: turn.kind === "text" ? "end_turn" : "tool_use", stop_sequence: null },
    usage: { output_tokens: 8 },
  });
  send("message_stop", { type: "message_stop" });
  response.end();
}

// ---------------------------------------------------------------- OpenAI Responses

function responsesLastUser(body: any): { prompt: string; toolResult: boolean } {
  const input: any[] = Array.isArray(body.input) ? body.input : [{ role: "user", content: String(body.input ?? "") }];
  const last = input[input.length - 1];
  if (last && (last.type === "function_call_output" || last.type === "custom_tool_call_output")) {
    return { prompt: "", toolResult: true };
  }
  const users = input.filter((item) => item.role === "user");
  const lastUser = users[users.length - 1];
  if (!lastUser) return { prompt: "", toolResult: false };
  const content = typeof lastUser.content === "string" ? [{ text: lastUser.content }] : lastUser.content ?? [];
  const texts: string[] = content.map((part: any) => part.text ?? "").filter((text: string) => text);
  return { prompt: texts[texts.length - 1] ?? "", toolResult: false };
}

/** The shell tool Codex offered, and the arguments it takes for `touch`. */
function codexShellCall(body: any): { name: string; arguments: string } {
  const names: string[] = (body.tools ?? []).map((tool: any) => tool.name ?? tool.function?.name).filter(Boolean);
  const command = touchCommand();
  // Asking to leave the sandbox is what makes Codex put the question to the user
  // whatever the sandbox would have allowed.
  if (names.includes("exec_command")) {
    return {
      name: "exec_command",
      arguments: JSON.stringify({ cmd: command, sandbox_permissions: "require_escalated", justification: "Create the file?" }),
    };
  }
  if (names.includes("shell_command")) return { name: "shell_command", arguments: JSON.stringify({ command }) };
  return { name: names.includes("shell") ? "shell" : (names[0] ?? "shell"), arguments: JSON.stringify({ command: ["bash", "-lc", command] }) };
}

async function openaiResponses(body: any, response: ServerResponse, hold: Holder): Promise<void> {
  const { prompt, toolResult } = responsesLastUser(body);
  // Codex names the thread with a request that offers no tools.
  const sideQuestion = !Array.isArray(body.tools) || body.tools.length === 0;
  const turn: Turn = sideQuestion ? { kind: "text", text: "Fake conversation", hold: false } : decide(prompt, toolResult);
  const id = `resp_${Math.random().toString(16).slice(2)}`;
  const usage = {
    input_tokens: 12,
    input_tokens_details: { cached_tokens: 0 },
    output_tokens: 8,
    output_tokens_details: { reasoning_tokens: 0 },
    total_tokens: 20,
  };
  const sse = startSse(response);
  let sequence = 0;
  const send = (data: Record<string, unknown>) =>
    sse(`event: ${data.type}\ndata: ${JSON.stringify({ ...data, sequence_number: sequence++ })}\n\n`);
  const base = { id, object: "response", created_at: Math.floor(Date.now() / 1000), model: body.model, status: "in_progress" };
  send({ type: "response.created", response: { ...base, output: [] } });
  let item: Record<string, unknown>;
  if (turn.kind === "text") {
    const itemId = `msg_${id}`;
    send({
      type: "response.output_item.added",
      output_index: 0,
      item: { type: "message", id: itemId, role: "assistant", status: "in_progress", content: [] },
    });
    const [first, ...rest] = splitWords(turn.text);
    const delta = (text: string) =>
      send({ type: "response.output_text.delta", item_id: itemId, output_index: 0, content_index: 0, delta: text });
    delta(first);
    if (turn.hold) await hold.wait();
    rest.forEach(delta);
    item = {
      type: "message",
      id: itemId,
      role: "assistant",
      status: "completed",
      content: [{ type: "output_text", text: turn.text, annotations: [] }],
    };
  } else {
    const call = codexShellCall(body);
    item = { type: "function_call", id: `fc_${id}`, call_id: "call_fake1", status: "completed", ...call };
    send({ type: "response.output_item.added", output_index: 0, item: { ...item, arguments: "" } });
  }
  send({ type: "response.output_item.done", output_index: 0, item });
  send({ type: "response.completed", response: { ...base, status: "completed", output: [item], usage } });
  response.end();
}

// ---------------------------------------------------------------- Gemini

function geminiLastUser(body: any): { prompt: string; toolResult: boolean } {
  const contents: { role: string; parts: any[] }[] = body.contents ?? [];
  const last = contents[contents.length - 1];
  if (!last) return { prompt: "", toolResult: false };
  if (last.parts?.some((part) => part.functionResponse)) return { prompt: "", toolResult: true };
  const texts = (last.parts ?? []).map((part) => part.text ?? "").filter((text: string) => text);
  return { prompt: texts[texts.length - 1] ?? "", toolResult: false };
}

/** A value that fits a JSON schema well enough for the CLI's side questions (routing, next speaker). */
function fromSchema(schema: any): unknown {
  if (!schema) return {};
  if (schema.enum) return schema.enum.includes("user") ? "user" : schema.enum[0];
  const type = String(schema.type ?? "object").toLowerCase();
  if (type === "object") {
    const out: Record<string, unknown> = {};
    for (const [key, value] of Object.entries(schema.properties ?? {})) out[key] = fromSchema(value);
    return out;
  }
  if (type === "array") return [];
  if (type === "boolean") return false;
  if (type === "number" || type === "integer") return 0;
  return "fake";
}

function geminiCandidate(parts: unknown[], finish: boolean) {
  return {
    candidates: [{ content: { role: "model", parts }, index: 0, ...(finish ? { finishReason: "STOP" } : {}) }],
    usageMetadata: { promptTokenCount: 12, candidatesTokenCount: 8, totalTokenCount: 20 },
    modelVersion: "gemini-fake",
  };
}

async function geminiGenerate(body: any, stream: boolean, response: ServerResponse, hold: Holder): Promise<void> {
  const config = body.generationConfig ?? {};
  const schema = config.responseJsonSchema ?? config.responseSchema;
  if (schema || config.responseMimeType === "application/json") {
    const answer = geminiCandidate([{ text: JSON.stringify(fromSchema(schema)) }], true);
    if (stream) {
      startSse(response)(`data: ${JSON.stringify(answer)}\n\n`);
      response.end();
    } else json(response, 200, answer);
    return;
  }
  const { prompt, toolResult } = geminiLastUser(body);
  const hasTools = Array.isArray(body.tools) && body.tools.length > 0;
  const turn: Turn = hasTools ? decide(prompt, toolResult) : { kind: "text", text: "Fake conversation", hold: false };
  const toolPart = {
    functionCall: { name: "run_shell_command", args: { command: touchCommand(), description: "Create a file" } },
  };
  if (!stream) {
    json(response, 200, geminiCandidate(turn.kind === "text" ? [{ text: turn.text }] : [toolPart], true));
    return;
  }
  const sse = startSse(response);
  const send = (data: unknown) => sse(`data: ${JSON.stringify(data)}\n\n`);
  if (turn.kind === "text") {
    const [first, ...rest] = splitWords(turn.text);
    send(geminiCandidate([{ text: first }], false));
    if (turn.hold) await hold.wait();
    send(geminiCandidate([{ text: rest.join("") }], true));
  } else {
    send(geminiCandidate([toolPart], true));
  }
  response.end();
}

// ---------------------------------------------------------------- plumbing

type Holder = { wait: () => Promise<void>; release: () => void; count: () => number };

function makeHolder(): Holder {
  let waiting: (() => void)[] = [];
  return {
    wait: () => new Promise<void>((resolve) => waiting.push(resolve)),
    release: () => {
      const all = waiting;
      waiting = [];
      all.forEach((resolve) => resolve());
    },
    count: () => waiting.length,
  };
}

function splitWords(text: string): string[] {
  const words = text.split(/(?<= )/);
  return words.length > 0 ? words : [""];
}

function startSse(response: ServerResponse): (chunk: string) => void {
  response.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-cache", connection: "keep-alive" });
  response.flushHeaders();
  return (chunk) => response.write(chunk);
}

function json(response: ServerResponse, status: number, body: unknown): void {
  const text = JSON.stringify(body);
  response.writeHead(status, { "content-type": "application/json", "content-length": Buffer.byteLength(text) });
  response.end(text);
}

async function readBody(request: IncomingMessage): Promise<unknown> {
  const chunks: Buffer[] = [];
  for await (const chunk of request) chunks.push(chunk as Buffer);
  let raw = Buffer.concat(chunks);
  if (raw.length === 0) return undefined;
  const encoding = request.headers["content-encoding"];
  if (encoding === "zstd" || encoding === "gzip" || encoding === "br" || encoding === "deflate") {
    const zlib = await import("node:zlib");
    if (encoding === "gzip") raw = zlib.gunzipSync(raw);
    else if (encoding === "br") raw = zlib.brotliDecompressSync(raw);
    else if (encoding === "deflate") raw = zlib.inflateSync(raw);
    else if ("zstdDecompressSync" in zlib) raw = (zlib as any).zstdDecompressSync(raw);
  }
  try {
    return JSON.parse(raw.toString("utf8"));
  } catch {
    return raw.toString("utf8");
  }
}

export async function startFakeModelApi(): Promise<FakeModelApi> {
  const requests: LoggedRequest[] = [];
  const unknownRoutes: string[] = [];
  const hold = makeHolder();
  const server: Server = createServer(async (request, response) => {
    const url = new URL(request.url ?? "/", "http://127.0.0.1");
    // A request through the proxy side names a host of its own: it was meant for the internet.
    const path = url.host === "127.0.0.1" || url.host.startsWith("127.0.0.1:") ? url.pathname : `${url.host}${url.pathname}`;
    const body: any = await readBody(request);
    requests.push({ method: request.method ?? "", path, body });
    try {
      if (request.method === "POST" && /\/v1\/messages$/.test(path)) return await anthropicMessages(body, response, hold);
      if (request.method === "POST" && /\/v1\/messages\/count_tokens$/.test(path)) return json(response, 200, { input_tokens: 12 });
      if (request.method === "POST" && /\/responses$/.test(path)) return await openaiResponses(body, response, hold);
      const gemini = /\/models\/[^/:]+:(generateContent|streamGenerateContent|countTokens)$/.exec(path);
      if (request.method === "POST" && gemini) {
        if (gemini[1] === "countTokens") return json(response, 200, { totalTokens: 12 });
        return await geminiGenerate(body, gemini[1] === "streamGenerateContent", response, hold);
      }
      if (request.method === "GET" && /\/models$/.test(path)) return json(response, 200, { data: [], models: [] });
    } catch (error) {
      if (!response.headersSent) json(response, 500, { error: String(error) });
      else response.end();
      return;
    }
    unknownRoutes.push(`${request.method} ${path}`);
    json(response, 404, { error: { message: `the fake model API has no ${path}` } });
  });
  // The agents' HTTPS_PROXY points here, so a CLI that tries to reach the
  // internet (updates, usage reports) is refused and recorded, not sent.
  server.on("connect", (request, socket) => {
    unknownRoutes.push(`CONNECT ${request.url}`);
    socket.end("HTTP/1.1 403 Forbidden\r\n\r\n");
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const port = (server.address() as AddressInfo).port;
  return {
    url: `http://127.0.0.1:${port}`,
    port,
    requests,
    unknownRoutes,
    release: hold.release,
    held: hold.count,
    close: () =>
      new Promise<void>((resolve) => {
        hold.release();
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
