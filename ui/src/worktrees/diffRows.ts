// A file's unified diff (hunks only, as the core sends it) as rows to draw:
// one row per line with its line numbers on each side, and the same rows
// paired for a side-by-side view, where a run of removed lines faces the run
// of added lines that replaces it.

export type DiffRowKind = "hunk" | "context" | "added" | "removed" | "note";

export type DiffRow = {
  kind: DiffRowKind;
  /** The line's text without its leading marker; a hunk row holds its header. */
  text: string;
  /** The line's number in the base's file (context and removed lines). */
  oldLine?: number;
  /** The line's number in the worktree's file (context and added lines). */
  newLine?: number;
};

/** One row of the side-by-side view: a hunk or note spans both sides; else either side may be empty. */
export type DiffPair =
  | { kind: "hunk" | "note"; row: DiffRow }
  | { kind: "lines"; left?: DiffRow; right?: DiffRow };

const HUNK_HEADER = /^@@ -(\d+)(?:,\d+)? \+(\d+)(?:,\d+)? @@/;

export function parseDiffRows(diff: string): DiffRow[] {
  const rows: DiffRow[] = [];
  let oldLine = 0;
  let newLine = 0;
  const lines = diff.split("\n");
  // The text ends with a newline: its last, empty piece is not a line.
  if (lines.length > 0 && lines[lines.length - 1] === "") lines.pop();
  for (const line of lines) {
    const header = HUNK_HEADER.exec(line);
    if (header) {
      oldLine = Number(header[1]);
      newLine = Number(header[2]);
      rows.push({ kind: "hunk", text: line });
      continue;
    }
    const marker = line[0];
    const text = line.slice(1);
    if (marker === "+") rows.push({ kind: "added", text, newLine: newLine++ });
    else if (marker === "-") rows.push({ kind: "removed", text, oldLine: oldLine++ });
    else if (marker === "\\") rows.push({ kind: "note", text: line });
    // A context line; an empty line in a diff whose trailing space was lost counts as one too.
    else rows.push({ kind: "context", text, oldLine: oldLine++, newLine: newLine++ });
  }
  return rows;
}

export function pairDiffRows(rows: readonly DiffRow[]): DiffPair[] {
  const pairs: DiffPair[] = [];
  let removed: DiffRow[] = [];
  let added: DiffRow[] = [];
  const flush = () => {
    for (let i = 0; i < Math.max(removed.length, added.length); i++) {
      const pair: DiffPair = { kind: "lines" };
      if (i < removed.length) pair.left = removed[i];
      if (i < added.length) pair.right = added[i];
      pairs.push(pair);
    }
    removed = [];
    added = [];
  };
  for (const row of rows) {
    if (row.kind === "removed") {
      // A removal after additions starts a new change.
      if (added.length > 0) flush();
      removed.push(row);
    } else if (row.kind === "added") {
      added.push(row);
    } else {
      flush();
      pairs.push(row.kind === "context" ? { kind: "lines", left: row, right: row } : { kind: row.kind, row });
    }
  }
  flush();
  return pairs;
}
