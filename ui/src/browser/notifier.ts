// Shows a terminal's notice outside the page: through the desktop's
// notification service when the page runs in the desktop window, through
// the browser's Notification API otherwise. Activating one calls back with
// the terminal's window id.

import { invoke, listen } from "./socket";
import type { TerminalNotice } from "../attention/noticeText";

type Activate = (terminalId: string) => void;

// Unknown until the first notice: the core answers whether a desktop window exists.
let desktopWindow: boolean | null = null;

export async function showNotice(notice: TerminalNotice, activate: Activate): Promise<void> {
  if (desktopWindow !== false) {
    try {
      await invoke("window:notify", notice);
      desktopWindow = true;
      return;
    } catch (error) {
      if (!String(error).includes("needs the desktop window")) {
        console.error("notify failed", error);
        return;
      }
      desktopWindow = false;
    }
  }
  showBrowserNotice(notice, activate);
}

function showBrowserNotice(notice: TerminalNotice, activate: Activate): void {
  if (typeof Notification === "undefined" || Notification.permission !== "granted") return;
  // One notice per terminal on screen: a newer one replaces it.
  const shown = new Notification(notice.title, { body: notice.body, tag: "loomdeck-" + notice.terminalId });
  shown.onclick = () => {
    window.focus();
    shown.close();
    activate(notice.terminalId);
  };
}

/**
 * Browsers ask for permission only in answer to a user's gesture: the first
 * press or key in the page asks, once.
 */
export function askNoticePermissionOnFirstGesture(): () => void {
  if (typeof Notification === "undefined" || Notification.permission !== "default") return () => {};
  const ask = () => {
    remove();
    if (Notification.permission === "default") void Notification.requestPermission().catch(() => {});
  };
  const remove = () => {
    window.removeEventListener("pointerdown", ask, true);
    window.removeEventListener("keydown", ask, true);
  };
  window.addEventListener("pointerdown", ask, true);
  window.addEventListener("keydown", ask, true);
  return remove;
}

/** The desktop window tells the page which notice the user activated. */
export function listenForNoticeActivation(activate: Activate): () => void {
  return listen<{ terminalId: string }>("notification:activated", (event) => activate(event.payload.terminalId));
}
