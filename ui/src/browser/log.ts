import { invoke, notify } from "./socket";

declare global {
  interface Window {
    __addLog?: (message: string) => void;
  }
}

let installed = false;
// Lines written per chunk of output or per write into an emulator go to the
// core only when it logs at the debug level: under a flood they would cost
// more than the output they describe. Off until the core says otherwise.
let debugLines = false;

// Puts page lines into the core's standard output as notifications, packed
// per animation frame. Never waits, never fails.
export function installAddLog(): void {
  if (installed) return; // Strict mode mounts twice; say "App mounted" once.
  installed = true;
  window.__addLog = (message: string) => notify("log_frontend", { message });
  window.__addLog("App mounted");
  invoke<{ level: string }>("get_log_level")
    .then((answer) => {
      debugLines = answer.level === "debug";
    })
    .catch(() => {});
}

export function addLog(message: string): void {
  window.__addLog?.(message);
}

/** A line for the debug level only; `line` is made only when it is written. */
export function addDebugLog(line: () => string): void {
  if (debugLines) addLog(line());
}
