import { invoke } from "./index";

declare global {
  interface Window {
    __addLog?: (message: string) => void;
  }
}

let installed = false;

// Puts page lines into the core's standard output. Never waits, never fails.
export function installAddLog(): void {
  if (installed) return; // Strict mode mounts twice; say "App mounted" once.
  installed = true;
  window.__addLog = (message: string) => {
    invoke("log_frontend", { message }).catch(() => {
      // Logging must never affect the page.
    });
  };
  window.__addLog("App mounted");
}

export function addLog(message: string): void {
  window.__addLog?.(message);
}
