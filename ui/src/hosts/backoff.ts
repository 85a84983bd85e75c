// How long a lost link waits before it tries again: 1 s, then twice as long
// after each failure in a row, never more than 30 s. A host that is down is
// asked twice a minute, not hammered; one back after a short drop is back at
// once.

export const FIRST_RETRY_MS = 1000;
export const LONGEST_RETRY_MS = 30_000;

/** The wait after `failures` failed attempts in a row (0: the first drop). */
export function retryDelayMs(failures: number): number {
  const doubled = FIRST_RETRY_MS * 2 ** Math.max(0, Math.min(failures, 16));
  return Math.min(doubled, LONGEST_RETRY_MS);
}
