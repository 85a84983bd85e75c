// Quoting a path so that a POSIX shell (bash, zsh, dash) reads it back as one
// word, unchanged: what dropping a file onto a terminal types.

const SAFE = /^[A-Za-z0-9_@%+=:,./-]+$/;

export function shellQuote(text: string): string {
  if (text !== "" && SAFE.test(text)) return text;
  // Inside single quotes nothing is special but the quote itself, which
  // closes the quoted part, is written escaped, and opens a new one.
  return "'" + text.replaceAll("'", "'\\''") + "'";
}
