// Creates, wires and disposes one xterm.js emulator for a terminal window:
// output arrives through the page's sink registry, keystrokes leave through
// write_session, and the fitted grid goes to resize_session. The settings'
// font, cursor and scrollback apply at once; a font change, or the window's
// own zoom (Ctrl+= / Ctrl+- / Ctrl+0), refits the grid into the same window.

import { useEffect, useRef } from "react";
import { Terminal } from "@xterm/xterm";
import { FitAddon } from "@xterm/addon-fit";
import { WebLinksAddon } from "@xterm/addon-web-links";
import { openLink } from "../browser/openLink";
import { invoke, linkFor, notify } from "../browser/socket";
import { attention } from "../browser/liveAttention";
import { TypedLineCapture } from "../terminal/typedLineCapture";
import { forgetTyping, noteTyping } from "../terminal/typingActivity";
import { ensureDataListener, sinks } from "../browser/dataListener";
import { EMULATOR_OPTIONS } from "../browser/emulatorOptions";
import { currentTheme, onThemeChange, terminalTheme } from "../browser/appearance";
import { screenReaderSetting } from "../appearance/screenReader";
import { trackScreen } from "../browser/liveScreens";
import { FileExistence } from "../terminal/fileExistence";
import { SteadyCursorWhileTyping } from "../terminal/steadyCursorWhileTyping";
import { CursorBlink } from "../terminal/cursorBlink";
import type { FileEntry } from "../bridge/protocol";
import { installTerminalBasics, terminalBasics, type TerminalBasicsHost } from "../browser/terminalBasics";
import { liveSettings } from "../browser/liveSettings";
import { changesCells, terminalLook, zoomAfter, type FontSizeKey, type TerminalLook } from "../settings/terminalLook";

export type TerminalCallbacks = {
  windowId: string;
  /** The host the session runs on ("" or absent: this machine): its paths are checked there. */
  host?: string;
  onTypedLine: (windowId: string, line: string) => void;
  basics: TerminalBasicsHost;
};

// One per host for the page: every terminal's links on a host ask about the same folders.
const fileExistence = new Map<string, FileExistence>();
function existenceOn(host: string): FileExistence {
  let existence = fileExistence.get(host);
  if (!existence) {
    const on = host === "" ? invoke : linkFor(host).invoke;
    fileExistence.set(host, (existence = new FileExistence((path) => on<FileEntry[]>("list_dir", { path }))));
  }
  return existence;
}

/** The mounted emulators by session id, for diagnostics and the browser tests. */
export const liveEmulators = new Map<string, Terminal>();

const ignore = () => {
  // The first resize is best effort; the observer's next report sends the
  // size again.
};

export function useTerminal(
  sessionId: string,
  bodyRef: React.RefObject<HTMLDivElement | null>,
  callbacks: React.RefObject<TerminalCallbacks>,
): React.RefObject<Terminal | null> {
  const termRef = useRef<Terminal | null>(null);

  useEffect(() => {
    const body = bodyRef.current!;
    // The window's own font zoom over the setting, for as long as it is open.
    let zoom = 0;
    let look: TerminalLook = terminalLook(liveSettings.getSnapshot().settings);
    const { cursorBlink: blinks, ...emulatorLook } = look;
    // The page blinks the cursor itself, at two frames a second.
    const term = new Terminal({
      ...EMULATOR_OPTIONS,
      ...emulatorLook,
      cursorBlink: false,
      theme: terminalTheme(currentTheme()),
      screenReaderMode: screenReaderSetting.get(),
    });
    // Both options are live in xterm.js: an open terminal switches in place.
    const stopTheme = onThemeChange((theme) => {
      term.options.theme = terminalTheme(theme);
    });
    const stopScreenReader = screenReaderSetting.subscribe((on) => {
      term.options.screenReaderMode = on;
    });
    const fit = new FitAddon();
    term.loadAddon(fit);
    term.loadAddon(new WebLinksAddon(openLink));
    term.open(body);
    termRef.current = term;
    // Before any output: a restored terminal's history goes above it.
    const untrackScreen = trackScreen(sessionId, term);
    const basics = installTerminalBasics(
      term,
      { get current() { return callbacks.current.basics; } },
      existenceOn(callbacks.current.host ?? ""),
      (key) => changeZoom(key),
    );
    terminalBasics.set(sessionId, basics);
    const blink = new CursorBlink(term.element!, blinks);
    const textarea = term.textarea!;
    const focusChanged = () => blink.setFocused(document.activeElement === textarea);
    textarea.addEventListener("focus", focusChanged);
    textarea.addEventListener("blur", focusChanged);
    const steadyCursor = new SteadyCursorWhileTyping(blink);
    let mounted = true;
    let observer: ResizeObserver | null = null;

    const sendSize = () => invoke("resize_session", { id: sessionId, cols: term.cols, rows: term.rows });
    let fitted = false; // The grid is fitted once the output listener is in.

    const applyLook = () => {
      const next = terminalLook(liveSettings.getSnapshot().settings, zoom);
      const refit = changesCells(look, next);
      const { cursorBlink, ...options } = next;
      // Only what changed: a scrollback set again would still trim the buffer.
      for (const key of Object.keys(options) as (keyof typeof options)[])
        if (options[key] !== look[key]) term.options[key] = options[key] as never;
      look = next;
      blink.options.cursorBlink = cursorBlink;
      // The window keeps its size on the canvas: the rows and columns follow.
      if (refit && fitted) {
        fit.fit();
        sendSize().catch((error) => console.error("resize_session failed", error));
      }
    };
    const changeZoom = (key: FontSizeKey) => {
      zoom = zoomAfter(zoom, key, liveSettings.getSnapshot().settings["terminal.fontSize"]);
      applyLook();
    };
    const stopFollowingSettings = liveSettings.subscribe(applyLook);

    void (async () => {
      await ensureDataListener();
      if (!mounted) return;
      fit.fit();
      fitted = true;
      sinks.registerSink(sessionId, term);
      liveEmulators.set(sessionId, term);
      notify("log_frontend", { message: `registered ${sessionId} cols=${term.cols} rows=${term.rows}` });
      sendSize().catch(ignore);
      setTimeout(() => {
        if (mounted) term.focus();
      }, 0);

      const capture = new TypedLineCapture();
      term.onData((data) => {
        invoke("write_session", { id: sessionId, data }).catch((error) => console.error("write_session failed", error));
        steadyCursor.typed();
        attention.input(sessionId, data);
        const { windowId, onTypedLine } = callbacks.current;
        const lines = capture.feed(data);
        noteTyping(sessionId, Date.now(), capture.pending !== "");
        for (const line of lines) onTypedLine(windowId, line);
      });

      // Zooming scales the whole canvas layer and never reaches this
      // observer; only a real change of the body's size refits the grid.
      observer = new ResizeObserver(() => {
        fit.fit();
        sendSize().catch((error) => console.error("resize_session failed", error));
      });
      observer.observe(body);
    })();

    return () => {
      mounted = false;
      stopTheme();
      stopScreenReader();
      stopFollowingSettings();
      observer?.disconnect();
      steadyCursor.dispose();
      blink.dispose();
      textarea.removeEventListener("focus", focusChanged);
      textarea.removeEventListener("blur", focusChanged);
      basics.dispose();
      untrackScreen();
      if (terminalBasics.get(sessionId) === basics) terminalBasics.delete(sessionId);
      term.dispose();
      termRef.current = null;
      sinks.unregisterSink(sessionId, term);
      if (liveEmulators.get(sessionId) === term) {
        liveEmulators.delete(sessionId);
        forgetTyping(sessionId);
      }
    };
  }, [sessionId, bodyRef, callbacks]);

  return termRef;
}
