// When the user last typed into each terminal and whether a line they typed
// is still unfinished there, so that nothing Loomdeck types on its own (an
// agent's status probe) lands in the middle of their typing.

export type TypingActivity = { at: number; unfinishedLine: boolean };

const activity = new Map<string, TypingActivity>();

/** The user typed into the session at `at`; `unfinishedLine` when text is left without its Enter. */
export function noteTyping(sessionId: string, at: number, unfinishedLine: boolean): void {
  activity.set(sessionId, { at, unfinishedLine });
}

export function typingActivity(sessionId: string): TypingActivity | undefined {
  return activity.get(sessionId);
}

export function forgetTyping(sessionId: string): void {
  activity.delete(sessionId);
}
