// A diff window on the canvas: what a worktree terminal's branch changed
// against its base, file by file, with review comments for the terminal's
// agent and the merge and discard of the worktree. The diff is read when the
// window shows and again whenever the terminal's counts change.

import { memo, useCallback, useEffect, useId, useRef, useState } from "react";
import type { Size } from "../canvas/windowGesture";
import { sameWindow, WindowFrame, type WindowProps } from "../components/WindowFrame";
import { useCanvasState, useCanvasStore } from "../hooks/useCanvasStore";
import type { DiffRow } from "../worktrees/diffRows";
import { commentPlace, type ReviewComment } from "../worktrees/reviewPrompt";
import type { WorktreeDiff } from "../worktrees/worktree";
import { WORKTREE_REMOVED } from "../worktrees/worktreeTitle";
import { DiffFile, type LinePick } from "./DiffFile";
import { rowAnchor } from "./diffLines";
import { MergePanel } from "./MergePanel";
import "./review.css";

export const MIN_DIFF_WINDOW_SIZE: Size = { width: 420, height: 260 };

const failureText = (failure: unknown) => (failure instanceof Error ? failure.message : String(failure));

export const DiffWindow = memo(function DiffWindow(props: WindowProps) {
  const { win } = props;
  const store = useCanvasStore();
  const terminalId = win.terminalId ?? "";
  const worktree = useCanvasState((state) => state.windows.find((candidate) => candidate.id === terminalId)?.worktree);
  const status = useCanvasState((state) => state.windows.find((candidate) => candidate.id === terminalId)?.worktreeStatus);
  const removed = status?.exists === false;
  const [diff, setDiff] = useState<WorktreeDiff | null>(null);
  const [loadError, setLoadError] = useState("");
  const [sideBySide, setSideBySide] = useState(false);
  const [pick, setPick] = useState<LinePick | null>(null);
  const [draft, setDraft] = useState("");
  const [comments, setComments] = useState<ReviewComment[]>([]);
  const [sendState, setSendState] = useState<{ text: string; failed: boolean } | null>(null);
  const bodyRef = useRef<HTMLDivElement | null>(null);
  const commentId = useId();
  const latestLoad = useRef(0);

  const load = useCallback(() => {
    const mine = ++latestLoad.current;
    store.loadDiff(terminalId).then(
      (loaded) => {
        if (mine !== latestLoad.current) return;
        setDiff(loaded);
        setLoadError("");
      },
      (failure) => {
        if (mine === latestLoad.current) setLoadError(failureText(failure));
      },
    );
  }, [store, terminalId]);

  // Counts that changed mean the diff did too.
  useEffect(() => {
    if (worktree && !removed) load();
  }, [load, worktree, removed, status]);
  useEffect(() => () => void ++latestLoad.current, []);

  const pickLine = useCallback((path: string, row: DiffRow, extend: boolean) => {
    const anchor = rowAnchor(row);
    if (!anchor) return;
    setPick((current) =>
      extend && current && current.path === path && current.old === anchor.old
        ? { ...current, to: anchor.line }
        : { path, from: anchor.line, to: anchor.line, old: anchor.old },
    );
  }, []);

  const addComment = (event: React.FormEvent) => {
    event.preventDefault();
    if (!pick || draft.trim() === "") return;
    const from = Math.min(pick.from, pick.to);
    const to = Math.max(pick.from, pick.to);
    setComments((list) => [...list, { ...pick, from, to, text: draft.trim() }]);
    setDraft("");
    setPick(null);
    setSendState(null);
  };

  const send = () => {
    store.sendReviewComments(terminalId, comments).then(
      () => {
        setSendState({ text: `Sent ${comments.length} comment${comments.length === 1 ? "" : "s"} to the agent.`, failed: false });
        setComments([]);
      },
      (failure) => setSendState({ text: failureText(failure), failed: true }),
    );
  };

  const showFile = (path: string) =>
    bodyRef.current?.querySelector(`[data-path="${CSS.escape(path)}"]`)?.scrollIntoView({ block: "start" });

  return (
    <WindowFrame {...props} className="diff-window" titleTooltip={worktree?.path} minSize={MIN_DIFF_WINDOW_SIZE}>
      <div className="diff-body" ref={bodyRef} tabIndex={0}>
        {!worktree || removed ? (
          <div className="diff-note" data-role="diff-removed">
            {WORKTREE_REMOVED}
          </div>
        ) : (
          <>
            <div className="diff-toolbar" role="toolbar" aria-label="Diff view">
              <span className="diff-base">
                {worktree.branch} against {worktree.base}
              </span>
              <button className="btn" aria-pressed={!sideBySide} data-role="view-unified" onClick={() => setSideBySide(false)}>
                Unified
              </button>
              <button className="btn" aria-pressed={sideBySide} data-role="view-side-by-side" onClick={() => setSideBySide(true)}>
                Side by side
              </button>
              <button className="btn" data-role="reload-diff" onClick={load}>
                Reload
              </button>
            </div>
            <MergePanel terminalId={terminalId} worktree={worktree} onChanged={load} />
            {loadError && (
              <p className="merge-error" role="alert">
                {loadError}
              </p>
            )}
            {diff && (
              <ul className="diff-file-list" aria-label="Changed files">
                {diff.files.length === 0 && <li className="diff-note">No changes against {diff.base}</li>}
                {diff.files.map((file) => (
                  <li key={file.path}>
                    <button className="diff-file-link" data-role="diff-file" onClick={() => showFile(file.path)}>
                      <span className={`diff-status ${file.status}`}>{file.status}</span>
                      <span className="diff-path">{file.path}</span>
                      <span className="added">+{file.added}</span>
                      <span className="removed">{"\u2212"}{file.removed}</span>
                    </button>
                  </li>
                ))}
                {diff.truncated && <li className="diff-note">More changes than can be shown.</li>}
              </ul>
            )}
            {(pick || comments.length > 0 || sendState) && (
              <div className="review-comments" role="group" aria-label="Review comments">
                {pick && (
                  <form className="comment-form" onSubmit={addComment}>
                    <label htmlFor={commentId}>Comment on {commentPlace(pick)}</label>
                    <textarea
                      id={commentId}
                      data-role="comment-text"
                      rows={2}
                      value={draft}
                      autoFocus
                      onChange={(event) => setDraft(event.target.value)}
                    />
                    <div className="comment-actions">
                      <button type="button" className="btn" onClick={() => setPick(null)}>
                        Cancel
                      </button>
                      <button type="submit" className="btn primary" data-role="add-comment" disabled={draft.trim() === ""}>
                        Add comment
                      </button>
                    </div>
                  </form>
                )}
                {comments.length > 0 && (
                  <>
                    <ol className="pending-comments" aria-label="Pending comments">
                      {comments.map((comment, index) => (
                        <li key={index} data-role="pending-comment">
                          <span className="comment-place">{commentPlace(comment)}</span> {comment.text}
                          <button
                            className="close-btn"
                            aria-label={`Remove the comment on ${commentPlace(comment)}`}
                            onClick={() => setComments((list) => list.filter((_, at) => at !== index))}
                          >
                            ×
                          </button>
                        </li>
                      ))}
                    </ol>
                    <button className="btn primary" data-role="send-comments" onClick={send}>
                      Send to agent
                    </button>
                  </>
                )}
                {sendState && (
                  <p className={sendState.failed ? "merge-error" : "merge-message"} role={sendState.failed ? "alert" : "status"}>
                    {sendState.text}
                  </p>
                )}
              </div>
            )}
            {diff?.files.map((file) => (
              <DiffFile key={file.path} file={file} sideBySide={sideBySide} pick={pick} onPickLine={pickLine} />
            ))}
          </>
        )}
      </div>
    </WindowFrame>
  );
}, sameWindow);
