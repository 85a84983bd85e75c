import { notify } from "./socket";

declare global {
  interface Window {
    __addLog?: (message: string) => void;
  }
}

let installed = false;

// Puts page lines into the core's standard output as notifications, packed
// per animation frame. Never waits, never fails.
export function installAddLog(): void {
  if (installed) return; // Strict mode mounts twice; say "App mounted" once.
  installed = true;
  window.__addLog = (message: string) => notify("log_frontend", { message });
  window.__addLog("App mounted");
}

export function addLog(message: string): void {
  window.__addLog?.(message);
}
