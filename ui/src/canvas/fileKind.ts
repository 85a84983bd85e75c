// How a file window shows a file, decided by the path's extension alone.

export type FileKind = "text" | "image" | "video" | "pdf" | "unknown";

export type FileClass = { kind: FileKind; mime?: string };

// Tried in this order; the first set holding the extension decides.
const KINDS: { kind: FileKind; mimes: Record<string, string> }[] = [
  { kind: "pdf", mimes: { pdf: "application/pdf" } },
  {
    kind: "image",
    mimes: {
      png: "image/png",
      jpg: "image/jpeg",
      jpeg: "image/jpeg",
      gif: "image/gif",
      webp: "image/webp",
      bmp: "image/bmp",
      svg: "image/svg+xml",
    },
  },
  {
    kind: "video",
    mimes: {
      mp4: "video/mp4",
      mov: "video/quicktime",
      webm: "video/webm",
      mkv: "video/x-matroska",
      avi: "video/x-msvideo",
    },
  },
  {
    kind: "text",
    mimes: Object.fromEntries(
      (
        "txt md markdown json js ts tsx jsx py rs go java c cpp h css html xml " +
        "yml yaml toml sh zsh bash env ini log " +
        // More of what developers keep in a repository.
        "cc cxx hpp hh hxx mjs cjs rb php lua pl swift kt kts scala cs sql proto " +
        "cmake mk scss less vue svelte csv tsv diff patch cfg conf gitignore dockerignore editorconfig"
      )
        .split(" ")
        .map((extension) => [extension, "text/plain"]),
    ),
  },
];

/**
 * The text after the last "." in lower case. A path without a "." is its own
 * extension, so "Makefile" is looked up as "makefile" and a "." inside a
 * folder name ("a.d/Makefile") yields "d/makefile": both are unknown.
 */
export function fileExtension(path: string): string {
  const dot = path.lastIndexOf(".");
  return (dot < 0 ? path : path.slice(dot + 1)).toLowerCase();
}

// Text files known by their whole name, which has no extension.
const TEXT_NAMES = new Set(["makefile", "gnumakefile", "dockerfile", "containerfile", "license", "readme", "changelog"]);

export function classifyFile(path: string): FileClass {
  if (TEXT_NAMES.has(baseName(path).toLowerCase())) return { kind: "text", mime: "text/plain" };
  const extension = fileExtension(path);
  for (const { kind, mimes } of KINDS) {
    if (Object.hasOwn(mimes, extension)) return { kind, mime: mimes[extension] };
  }
  return { kind: "unknown" };
}

/** The last component of a path split at "/" and "\"; the whole path when that is empty. */
export function baseName(path: string): string {
  const last = path.split(/[/\\]/).pop() ?? "";
  return last === "" ? path : last;
}
