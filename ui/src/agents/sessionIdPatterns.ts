// Reads an agent's session id from its own status screen, so a window can be
// bound without asking the agent's store.

// The words, optional blanks, ":" or "=", optional blanks, then a run of hex
// digits and dashes long enough not to be a stray word.
const SESSION_ID_PATTERNS = [/session\s*id\s*[:=]\s*([0-9a-f-]{8,})/i, /session_id\s*[:=]\s*([0-9a-f-]{8,})/i];

/** The first session id the text shows, trying "Session ID" before "session_id". */
export function scrapeSessionId(text: string): string | null {
  for (const pattern of SESSION_ID_PATTERNS) {
    const match = pattern.exec(text);
    if (match) return match[1];
  }
  return null;
}
