// The foreground program's name and the attention badge, in a window's title
// bar and in its sidebar row. Idle shows no badge: a quiet shell needs nothing.

import type { TerminalAttention } from "../attention/attentionState";
import "./attention.css";

export function AttentionMarks({ state }: { state: TerminalAttention | undefined }) {
  if (!state) return null;
  const showBadge = state.attention !== "idle";
  return (
    <span className="attention-marks">
      {state.process && <span className="terminal-process">{state.process}</span>}
      {showBadge && (
        <span className={`attention-badge ${state.attention}`} title={state.message || undefined}>
          {state.attention}
        </span>
      )}
    </span>
  );
}

/** The attributes that tests and user styles select terminals by. */
export function attentionAttributes(state: TerminalAttention | undefined): Record<`data-${string}`, string> {
  return { "data-process": state?.process ?? "", "data-attention": state?.attention ?? "idle" };
}
