// A file's diff rows with their coloured markup: each side's lines are
// coloured together (the worktree's context and added lines, the base's
// context and removed lines), so a construct spanning lines keeps its
// colour, and each row takes its line's markup from its side.

import { colourLines } from "../browser/highlight";
import { parseDiffRows, type DiffRow } from "../worktrees/diffRows";

export type ShownRow = DiffRow & { html: string | null };

export function colouredRows(diff: string, path: string): ShownRow[] {
  const rows = parseDiffRows(diff);
  const newSide = rows.filter((row) => row.kind === "context" || row.kind === "added");
  const oldSide = rows.filter((row) => row.kind === "removed");
  const newHtml = colourLines(newSide.map((row) => row.text), path);
  const oldHtml = colourLines(oldSide.map((row) => row.text), path);
  let atNew = 0;
  let atOld = 0;
  return rows.map((row) => {
    if (row.kind === "context" || row.kind === "added") return { ...row, html: newHtml?.[atNew++] ?? null };
    if (row.kind === "removed") return { ...row, html: oldHtml?.[atOld++] ?? null };
    return { ...row, html: null };
  });
}

/** Where a comment on `row` points: the worktree's line, or the base's for a removed line. */
export function rowAnchor(row: DiffRow): { line: number; old: boolean } | null {
  if (row.newLine !== undefined) return { line: row.newLine, old: false };
  if (row.oldLine !== undefined) return { line: row.oldLine, old: true };
  return null;
}
