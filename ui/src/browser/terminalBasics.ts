// What every terminal window adds to its emulator beyond output and input:
// the clipboard shortcuts, the find add-on, Unicode 11 widths, links on the
// file paths that programs print, and (in the desktop window) the primary
// selection that a middle click pastes.

import type { IDisposable, ILink, Terminal } from "@xterm/xterm";
import { SearchAddon } from "@xterm/addon-search";
import { Unicode11Addon } from "@xterm/addon-unicode11";
import { copyText, pasteInto } from "./clipboard";
import { fontSizeKey, terminalShortcut, type FontSizeKey } from "../terminal/terminalKeys";
import { FileExistence } from "../terminal/fileExistence";
import { findPathMentions, resolveMention } from "../terminal/pathLinks";

export type TerminalBasicsHost = {
  /** The folder that relative paths in the output start from. */
  folder: () => string;
  openFile: (path: string, line?: number) => void;
  openSearch: () => void;
  /** The desktop window keeps the primary selection; a browser has none to set. */
  setPrimarySelection?: (text: string) => void;
};

export type TerminalBasics = {
  search: SearchAddon;
  copySelection: () => Promise<void>;
  paste: () => Promise<void>;
  dispose: () => void;
};

/** The basics of each mounted emulator by session id: the window's find bar and menu use them. */
export const terminalBasics = new Map<string, TerminalBasics>();

const reportFailure = (what: string) => (error: unknown) => console.error(`${what} failed`, error);

export function installTerminalBasics(
  term: Terminal,
  host: { current: TerminalBasicsHost },
  exists: FileExistence,
  onFontSizeKey: (key: FontSizeKey) => void,
): TerminalBasics {
  const disposables: IDisposable[] = [];
  const search = new SearchAddon();
  term.loadAddon(search);
  term.loadAddon(new Unicode11Addon());
  term.unicode.activeVersion = "11";

  const copySelection = async () => {
    const text = term.getSelection();
    if (text) await copyText(text);
  };
  const paste = () => pasteInto(term);

  term.attachCustomKeyEventHandler((event) => {
    const fontKey = fontSizeKey(event);
    if (fontKey) {
      if (event.type === "keydown") {
        event.preventDefault(); // Also the browser's zoom of the whole page.
        onFontSizeKey(fontKey);
      }
      return false;
    }
    const shortcut = terminalShortcut(event);
    if (!shortcut) return true;
    if (event.type === "keydown") {
      event.preventDefault();
      if (shortcut === "copy") copySelection().catch(reportFailure("copy"));
      else if (shortcut === "paste") paste().catch(reportFailure("paste"));
      else host.current.openSearch();
    }
    return false; // Neither the shortcut nor its key release reaches the shell.
  });

  disposables.push(
    term.onSelectionChange(() => {
      const text = term.getSelection();
      if (text) host.current.setPrimarySelection?.(text);
    }),
  );

  disposables.push(
    term.registerLinkProvider({
      provideLinks(row, answer) {
        const line = term.buffer.active.getLine(row - 1);
        if (!line) return answer(undefined);
        // Text index → cell column: wide characters take two cells.
        let text = "";
        const columnAt: number[] = [];
        for (let x = 0; x < line.length; x++) {
          const chars = line.getCell(x)?.getChars() ?? "";
          if (chars === "") continue;
          for (let i = 0; i < chars.length; i++) columnAt.push(x);
          text += chars;
        }
        columnAt.push(line.length);
        const mentions = findPathMentions(text);
        if (mentions.length === 0) return answer(undefined);
        const folder = host.current.folder();
        void Promise.all(
          mentions.map(async (mention): Promise<ILink | null> => {
            const path = resolveMention(mention.path, folder);
            if (!(await exists.isFile(path))) return null;
            return {
              range: {
                start: { x: columnAt[mention.start] + 1, y: row },
                end: { x: columnAt[mention.end - 1] + 1, y: row },
              },
              text: text.slice(mention.start, mention.end),
              decorations: { underline: true, pointerCursor: true },
              activate: () => host.current.openFile(path, mention.line),
            };
          }),
        ).then((links) => {
          const found = links.filter((link): link is ILink => link !== null);
          answer(found.length > 0 ? found : undefined);
        });
      },
    }),
  );

  const basics = {
    search,
    copySelection,
    paste,
    dispose: () => disposables.forEach((disposable) => disposable.dispose()),
  };
  return basics;
}
