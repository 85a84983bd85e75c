// File paths in a terminal's output, as plain text logic: where a line names
// a path (absolute, or relative to the terminal's folder, with an optional
// ":line" or ":line:col"), and which file that is. Whether the file exists is
// asked elsewhere; a candidate that does not name a file stays plain text.

export type PathMention = {
  /** Where the mention starts and ends (exclusive) in the line's text. */
  start: number;
  end: number;
  /** The path as printed, without its position. */
  path: string;
  line?: number;
  column?: number;
};

// A run of characters a path is made of, then an optional position. Quotes,
// brackets and spaces end it, as they do in compilers' and agents' output.
const MENTION = /(?<![\w.~/-])((?:\.{1,2}\/|\/)?[\w.@+-]+(?:\/[\w.@+-]+)*\/?)(?::(\d+)(?::(\d+))?)?/g;
// A bare name only counts with an extension that starts with a letter
// ("main.ts", "Makefile.am"), so numbers ("1.5") and words are left alone.
const HAS_EXTENSION = /\.[A-Za-z][A-Za-z0-9]{0,9}$/;

export function findPathMentions(text: string): PathMention[] {
  const mentions: PathMention[] = [];
  for (const match of text.matchAll(MENTION)) {
    let path = match[1];
    const start = match.index;
    // A URL is the web-links add-on's, not a file.
    if (text.slice(start + path.length, start + path.length + 3) === "://" || /:\/\/\S*$/.test(text.slice(0, start)))
      continue;
    let end = start + match[0].length;
    if (match[2] === undefined) {
      // Sentence punctuation after a path is not part of it.
      const trimmed = path.replace(/[.]+$/, "");
      end -= path.length - trimmed.length;
      path = trimmed;
    }
    if (path.endsWith("/") || path === "" || /^\.+$/.test(path)) continue;
    if (!path.includes("/") && !HAS_EXTENSION.test(path)) continue;
    const mention: PathMention = { start, end, path };
    if (match[2] !== undefined) mention.line = Number(match[2]);
    if (match[3] !== undefined) mention.column = Number(match[3]);
    mentions.push(mention);
  }
  return mentions;
}

/** The absolute, normalised path that `path` names from `folder`. */
export function resolveMention(path: string, folder: string): string {
  const parts = (path.startsWith("/") ? path : `${folder}/${path}`).split("/");
  const resolved: string[] = [];
  for (const part of parts) {
    if (part === "" || part === ".") continue;
    if (part === "..") resolved.pop();
    else resolved.push(part);
  }
  return "/" + resolved.join("/");
}

/** The folder part of an absolute path ("/" for a file at the root). */
export function parentFolder(path: string): string {
  const slash = path.lastIndexOf("/");
  return slash <= 0 ? "/" : path.slice(0, slash);
}
