// What the speech model is told about the canvas: its instruction and the
// functions it may call. The texts are read by the model, so every word
// counts.

import { Type, type FunctionDeclaration, type Schema } from "@google/genai";

export const LIVE_MODEL = "gemini-2.5-flash-native-audio-preview-12-2025";

export const SYSTEM_INSTRUCTION =
  'You are a voice controller for a terminal canvas. Use function calls to execute user requests. Always call list_sessions before referencing a session by index or name if uncertain. Default to run_command for user prompts/commands and only use send_text if the user explicitly says to type without pressing Enter. If the user says "press enter", "submit", or "send it", call press_enter and do NOT type those words. Use get_terminal_output when asked to read terminal contents or status.';

type Property = Schema;

const text: Property = { type: Type.STRING };
const number: Property = { type: Type.NUMBER };
const target: Record<string, Property> = { id: text, name: text, index: number };

function declare(
  name: string,
  description: string,
  properties: Record<string, Property> = {},
  required?: string[],
): FunctionDeclaration {
  return { name, description, parameters: { type: Type.OBJECT, properties, ...(required ? { required } : {}) } };
}

export const FUNCTION_DECLARATIONS: FunctionDeclaration[] = [
  declare("list_sessions", "List active terminal sessions with id, name, index, and focus state."),
  declare(
    "spawn_terminal",
    "Spawn a new terminal session at a default position. Optionally provide a name. Give worktree to open it in a new git worktree of the project (branch loomdeck/<worktree>), optionally from a base branch and starting an agent.",
    {
      name: { type: Type.STRING, description: "Optional name for the session." },
      worktree: { type: Type.STRING, description: "Optional name of a new git worktree to open the terminal in." },
      base: { type: Type.STRING, description: "Optional branch the worktree starts from (default: the current branch)." },
      agent: { type: Type.STRING, description: "Optional agent to start in the worktree: claude, codex or gemini." },
      host: {
        type: Type.STRING,
        description: "Optional other machine to open the terminal on, as an ssh host name (build, user@host or user@host:port). Default: this machine.",
      },
    },
  ),
  declare("focus_session", "Focus a terminal session by id, name, or index.", { ...target }),
  declare(
    "rename_session",
    "Rename a terminal session by id, name, or index.",
    { ...target, new_name: text },
    ["new_name"],
  ),
  declare("close_session", "Close a terminal session by id, name, or index.", { ...target }),
  declare(
    "send_text",
    'Type text into a terminal WITHOUT pressing Enter. Use only if the user explicitly says "type without enter" or "do not press enter".',
    { ...target, text },
    ["text"],
  ),
  declare(
    "run_command",
    "Run a command or send a prompt in a terminal (always sends Enter). This is the default for user requests.",
    { ...target, command: text },
    ["command"],
  ),
  declare(
    "press_enter",
    'Press Enter in a terminal without typing any text. Use when the user says "press enter", "submit", or "send it".',
    { ...target },
  ),
  declare(
    "get_terminal_output",
    'Read recent output from a terminal. Use to answer questions like "what is in terminal 2" or "read the last output".',
    { ...target, lines: { type: Type.NUMBER, description: "How many lines to return (default 20)." } },
  ),
];
