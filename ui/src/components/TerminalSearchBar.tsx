// The find bar of a terminal: a text field, next and previous, the match
// count, and case and regular-expression toggles over the emulator's
// scrollback. Escape closes it and gives the keys back to the terminal.

import { useEffect, useRef, useState } from "react";
import type { ISearchOptions, SearchAddon } from "@xterm/addon-search";

const DECORATIONS: ISearchOptions["decorations"] = {
  matchBackground: "#3a3f52",
  matchOverviewRuler: "#8a8f9e",
  activeMatchBackground: "#c98a1a",
  activeMatchColorOverviewRuler: "#f0b040",
};

export type TerminalSearchBarProps = {
  search: SearchAddon;
  onClose: () => void;
};

export function TerminalSearchBar({ search, onClose }: TerminalSearchBarProps) {
  const inputRef = useRef<HTMLInputElement | null>(null);
  const [text, setText] = useState("");
  const [caseSensitive, setCaseSensitive] = useState(false);
  const [regex, setRegex] = useState(false);
  const [results, setResults] = useState<{ index: number; count: number } | null>(null);

  useEffect(() => {
    inputRef.current?.focus();
    const subscription = search.onDidChangeResults(({ resultIndex, resultCount }) =>
      setResults({ index: resultIndex, count: resultCount }),
    );
    return () => {
      subscription.dispose();
      search.clearDecorations();
    };
  }, [search]);

  const options = (incremental: boolean): ISearchOptions => ({ caseSensitive, regex, incremental, decorations: DECORATIONS });
  const find = (forward: boolean, incremental = false) => {
    if (!text) {
      search.clearDecorations();
      setResults(null);
      return;
    }
    if (forward) search.findNext(text, options(incremental));
    else search.findPrevious(text, options(false));
  };

  // Typing and toggling search again from the current match.
  useEffect(() => find(true, true), [text, caseSensitive, regex]);

  const count = results === null || !text ? "" : results.count === 0 ? "No matches" : `${results.index + 1} of ${results.count}`;

  return (
    <div
      className="terminal-search"
      onPointerDown={(event) => event.stopPropagation()}
      onKeyDown={(event) => {
        event.stopPropagation();
        if (event.key === "Escape") onClose();
        else if (event.key === "Enter") find(!event.shiftKey);
      }}
    >
      <input
        ref={inputRef}
        className="terminal-search-input"
        placeholder="Find"
        aria-label="Find in terminal"
        value={text}
        onChange={(event) => setText(event.target.value)}
      />
      <span className="terminal-search-count">{count}</span>
      <button
        className={caseSensitive ? "terminal-search-toggle on" : "terminal-search-toggle"}
        title="Match case"
        aria-pressed={caseSensitive}
        onClick={() => setCaseSensitive(!caseSensitive)}
      >
        Aa
      </button>
      <button
        className={regex ? "terminal-search-toggle on" : "terminal-search-toggle"}
        title="Regular expression"
        aria-pressed={regex}
        onClick={() => setRegex(!regex)}
      >
        .*
      </button>
      <button className="terminal-search-previous" title="Previous match (Shift+Enter)" onClick={() => find(false)}>
        ↑
      </button>
      <button className="terminal-search-next" title="Next match (Enter)" onClick={() => find(true)}>
        ↓
      </button>
      <button className="terminal-search-close" title="Close (Escape)" onClick={onClose}>
        ×
      </button>
    </div>
  );
}
