// Which highlight.js grammar colours a file, by the extension of its path.

const LANGUAGE_BY_EXTENSION: Record<string, string> = {
  ts: "typescript",
  tsx: "typescript",
  js: "javascript",
  jsx: "javascript",
  py: "python",
  rs: "rust",
  go: "go",
  java: "java",
  c: "c",
  cpp: "cpp",
  h: "cpp",
  cs: "csharp",
  json: "json",
  yml: "yaml",
  yaml: "yaml",
  toml: "toml",
  md: "markdown",
  markdown: "markdown",
  html: "xml",
  xml: "xml",
  css: "css",
  scss: "scss",
  sh: "bash",
  zsh: "bash",
  bash: "bash",
  ini: "ini",
  log: "plaintext",
  txt: "plaintext",
};

/**
 * The text after the last "." of the whole path, in lower case, or "" when
 * there is none. A "." in a folder name counts too, which only ever yields
 * an extension that no table knows.
 */
export function pathExtension(path: string): string {
  const dot = path.lastIndexOf(".");
  return dot < 0 ? "" : path.slice(dot + 1).toLowerCase();
}

/** The language name for `path`, or undefined when the table has none. */
export function languageForPath(path: string): string | undefined {
  const extension = pathExtension(path);
  return Object.hasOwn(LANGUAGE_BY_EXTENSION, extension) ? LANGUAGE_BY_EXTENSION[extension] : undefined;
}
