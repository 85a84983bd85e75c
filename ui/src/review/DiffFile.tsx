// One changed file of a worktree's diff, unified or side by side, coloured
// as the file viewer colours code. A click on a line picks it for a
// comment; a shift-click extends the pick to a range in the same file.

import { memo, useMemo } from "react";
import type { DiffFile as DiffFileData } from "../worktrees/worktree";
import { pairDiffRows, type DiffRow } from "../worktrees/diffRows";
import { colouredRows, rowAnchor, type ShownRow } from "./diffLines";

/** The lines picked for a comment. */
export type LinePick = { path: string; from: number; to: number; old: boolean };

export type DiffFileProps = {
  file: DiffFileData;
  sideBySide: boolean;
  pick: LinePick | null;
  onPickLine: (path: string, row: DiffRow, extend: boolean) => void;
};

const MARKER: Record<string, string> = { added: "+", removed: "-", context: " " };

function picked(pick: LinePick | null, path: string, row: DiffRow): boolean {
  const anchor = rowAnchor(row);
  if (!pick || !anchor || pick.path !== path || pick.old !== anchor.old) return false;
  return anchor.line >= Math.min(pick.from, pick.to) && anchor.line <= Math.max(pick.from, pick.to);
}

function Code({ row }: { row: ShownRow }) {
  if (row.html === null) return <span className="diff-code">{row.text}</span>;
  return <span className="diff-code hljs" dangerouslySetInnerHTML={{ __html: row.html }} />;
}

export const DiffFile = memo(function DiffFile({ file, sideBySide, pick, onPickLine }: DiffFileProps) {
  const rows = useMemo(() => colouredRows(file.diff, file.path), [file.diff, file.path]);
  const pairs = useMemo(() => (sideBySide ? pairDiffRows(rows) : []), [rows, sideBySide]);
  const click = (row: DiffRow) => (event: React.MouseEvent) => {
    if (!rowAnchor(row)) return;
    event.preventDefault();
    onPickLine(file.path, row, event.shiftKey);
  };
  const lineClass = (row: DiffRow) => `diff-line ${row.kind}${picked(pick, file.path, row) ? " picked" : ""}`;

  let body;
  if (file.binary) body = <div className="diff-note">Binary file</div>;
  else if (file.diff === "") body = <div className="diff-note">No line changes</div>;
  else if (!sideBySide)
    body = (rows as ShownRow[]).map((row, index) =>
      row.kind === "hunk" || row.kind === "note" ? (
        <div key={index} className={`diff-${row.kind}`}>
          {row.text}
        </div>
      ) : (
        <div key={index} className={lineClass(row)} data-old-line={row.oldLine} data-new-line={row.newLine} onClick={click(row)}>
          <span className="diff-number">{row.oldLine ?? ""}</span>
          <span className="diff-number">{row.newLine ?? ""}</span>
          <span className="diff-marker">{MARKER[row.kind]}</span>
          <Code row={row} />
        </div>
      ),
    );
  else
    body = pairs.map((pair, index) =>
      pair.kind !== "lines" ? (
        <div key={index} className={`diff-${pair.kind}`}>
          {pair.row.text}
        </div>
      ) : (
        <div key={index} className="diff-pair">
          {[pair.left, pair.right].map((row, side) =>
            row ? (
              <div
                key={side}
                className={lineClass(row)}
                data-side={side === 0 ? "old" : "new"}
                data-old-line={row.oldLine}
                data-new-line={row.newLine}
                onClick={click(row)}
              >
                <span className="diff-number">{(side === 0 ? row.oldLine : row.newLine) ?? ""}</span>
                <Code row={row as ShownRow} />
              </div>
            ) : (
              <div key={side} className="diff-line empty" />
            ),
          )}
        </div>
      ),
    );

  return (
    <section className="diff-file" data-path={file.path} aria-label={`Changes in ${file.path}`}>
      <h3 className="diff-file-header">
        <span className={`diff-status ${file.status}`}>{file.status}</span>
        <span className="diff-path">{file.oldPath ? `${file.oldPath} \u2192 ${file.path}` : file.path}</span>
        <span className="diff-counts">
          <span className="added">+{file.added}</span> <span className="removed">{"\u2212"}{file.removed}</span>
        </span>
      </h3>
      <div className={sideBySide ? "diff-lines side-by-side" : "diff-lines"}>{body}</div>
      {file.truncated && <div className="diff-note">The rest of this file's diff is too large to show.</div>}
    </section>
  );
});
