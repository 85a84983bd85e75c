// Merge and discard for a worktree. A merge is checked first: what the core
// predicts (conflicts, where the base is checked out and whether that is
// clean, the worktree's uncommitted files) is shown before the Merge button
// is offered. A discard first asks without force; when the core lists what
// would be lost, the list is shown and only "Discard anyway" forces it.

import { useId, useState } from "react";
import { useCanvasStore } from "../hooks/useCanvasStore";
import { MERGE_MODES, type Discarded, type MergeCheck, type MergeMode, type WorktreeRecord } from "../worktrees/worktree";
import { mergeProblems } from "../worktrees/mergeProblems";

const failureText = (failure: unknown) => (failure instanceof Error ? failure.message : String(failure));

export function MergePanel({ terminalId, worktree, onChanged }: { terminalId: string; worktree: WorktreeRecord; onChanged: () => void }) {
  const store = useCanvasStore();
  const modeId = useId();
  const [mode, setMode] = useState<MergeMode>("merge");
  const [check, setCheck] = useState<MergeCheck | null>(null);
  const [loss, setLoss] = useState<Discarded | null>(null);
  const [message, setMessage] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);

  const run = async (work: () => Promise<void>) => {
    setBusy(true);
    setError("");
    setMessage("");
    try {
      await work();
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setBusy(false);
    }
  };

  const checkMerge = () =>
    run(async () => {
      setLoss(null);
      setCheck(await store.checkMerge(terminalId, mode));
    });
  const merge = () =>
    run(async () => {
      const merged = await store.merge(terminalId, mode);
      setCheck(null);
      setMessage(`Merged into ${worktree.base} (${merged.mode}), now at ${merged.commit.slice(0, 12)}`);
      onChanged();
    });
  const discard = (confirm: boolean) =>
    run(async () => {
      setCheck(null);
      const answer = await store.discard(terminalId, confirm);
      // Once removed, this window closes with its terminal.
      if (!answer.removed) setLoss(answer);
    });

  const problems = check ? mergeProblems(check, worktree) : [];
  return (
    <div className="merge-panel" role="group" aria-label="Merge or discard">
      <div className="merge-controls">
        <label htmlFor={modeId}>Into {worktree.base} by</label>
        <select
          id={modeId}
          data-role="merge-mode"
          value={mode}
          onChange={(event) => {
            setMode(event.target.value as MergeMode);
            setCheck(null);
          }}
        >
          {MERGE_MODES.map((choice) => (
            <option key={choice} value={choice}>
              {choice}
            </option>
          ))}
        </select>
        <button className="btn" data-role="check-merge" disabled={busy} onClick={() => void checkMerge()}>
          Check merge
        </button>
        {check && (
          <button className="btn primary" data-role="merge" disabled={busy} onClick={() => void merge()}>
            Merge
          </button>
        )}
        <button className="btn danger" data-role="discard" disabled={busy} onClick={() => void discard(false)}>
          Discard worktree
        </button>
      </div>
      {check && (
        <div className="merge-check" data-role="merge-check" role="status">
          {problems.length === 0 ? (
            <p>
              {check.commits} commit{check.commits === 1 ? "" : "s"} to merge, no conflicts predicted.
            </p>
          ) : (
            problems.map((problem) => <p key={problem}>{problem}</p>)
          )}
        </div>
      )}
      {loss && (
        <div className="merge-check warning" data-role="discard-loss" role="alert">
          <p>Discarding would lose:</p>
          <ul>
            {loss.uncommitted.map((file) => (
              <li key={file}>uncommitted: {file}</li>
            ))}
            {loss.unmerged.map((commit) => (
              <li key={commit.commit}>
                commit {commit.commit.slice(0, 12)} {commit.subject}
              </li>
            ))}
          </ul>
          <button className="btn danger" data-role="discard-anyway" disabled={busy} onClick={() => void discard(true)}>
            Discard anyway
          </button>
        </div>
      )}
      {message && (
        <p className="merge-message" data-role="merge-message" role="status">
          {message}
        </p>
      )}
      {error && (
        <p className="merge-error" data-role="merge-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
