// Review comments on a worktree's diff and the one-line prompt that hands
// them to the terminal's agent. The prompt is typed as one line, so a
// comment's own line breaks become spaces: an Enter inside it would send the
// prompt half written.

export type ReviewComment = {
  path: string;
  /** The first and last line commented on (the same for one line). */
  from: number;
  to: number;
  /** The lines are the base's (removed lines), not the worktree's. */
  old: boolean;
  text: string;
};

/** "src/a.ts line 12", "src/b.ts lines 3-7", "src/c.ts removed line 4". */
export function commentPlace(comment: Pick<ReviewComment, "path" | "from" | "to" | "old">): string {
  const from = Math.min(comment.from, comment.to);
  const to = Math.max(comment.from, comment.to);
  const lines = from === to ? `line ${from}` : `lines ${from}-${to}`;
  return `${comment.path} ${comment.old ? "removed " : ""}${lines}`;
}

const oneLine = (text: string) => text.replace(/\s*[\r\n]+\s*/g, " ").trim();

/** The prompt for `comments`, numbered in order; "" when none has text. */
export function reviewPrompt(comments: readonly ReviewComment[]): string {
  const written = comments.filter((comment) => oneLine(comment.text) !== "");
  if (written.length === 0) return "";
  const items = written.map((comment, index) => `(${index + 1}) ${commentPlace(comment)}: ${oneLine(comment.text)}`);
  return `Review comments on your changes: ${items.join(" ")}`;
}
