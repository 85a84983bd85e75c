// The sidebar's file tree as plain data: nodes listed one folder level at a
// time, the icon kind of each entry and the indentation of each depth.

import type { FileEntry } from "../bridge/protocol";

export type { FileEntry };

export type TreeNode = {
  entry: FileEntry;
  expanded: boolean;
  loading: boolean;
  /** Undefined until the folder has been listed once. */
  children?: TreeNode[];
};

export type TreeKind = "folder" | "image" | "video" | "pdf" | "code" | "text" | "file";

// The icon sets are the sidebar's own: they differ from how the canvas opens
// a file, so a .swift file looks like code but has no preview.
const KIND_SETS: [TreeKind, string[]][] = [
  ["image", ["png", "jpg", "jpeg", "gif", "webp", "bmp", "svg"]],
  ["video", ["mp4", "mov", "webm", "mkv", "avi"]],
  ["pdf", ["pdf"]],
  [
    "code",
    ("js jsx ts tsx py rs go java c cpp h cs rb php swift json yml yaml toml xml html css scss " +
      "sh zsh bash ini").split(" "),
  ],
  ["text", ["md", "markdown", "txt", "log"]],
];

/** The extension of a name: the text after its last ".", lower-cased; none without a ".". */
export function nameExtension(name: string): string | null {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? null : name.slice(dot + 1).toLowerCase();
}

export function treeKind(entry: Pick<FileEntry, "name" | "is_dir">): TreeKind {
  if (entry.is_dir) return "folder";
  const extension = nameExtension(entry.name);
  if (extension === null) return "file";
  for (const [kind, extensions] of KIND_SETS) if (extensions.includes(extension)) return kind;
  return "file";
}

/** Left padding of a row: top-level entries have depth 1. */
export function rowIndent(depth: number): number {
  return 12 + 14 * depth;
}

export function nodesFrom(entries: readonly FileEntry[]): TreeNode[] {
  return entries.map((entry) => ({ entry, expanded: false, loading: false }));
}

/** A copy of `nodes` with the node at `path` replaced by `change(node)`, wherever it sits. */
export function updateNode(nodes: readonly TreeNode[], path: string, change: (node: TreeNode) => TreeNode): TreeNode[] {
  return nodes.map((node) => {
    if (node.entry.path === path) return change(node);
    if (!node.children || !path.startsWith(node.entry.path)) return node;
    const children = updateNode(node.children, path, change);
    return children.every((child, index) => child === node.children![index]) ? node : { ...node, children };
  });
}

/** One drawn line of the tree, top to bottom. */
export type TreeLine =
  | { type: "row"; node: TreeNode; depth: number }
  | { type: "loading"; path: string; depth: number };

export function visibleLines(nodes: readonly TreeNode[], depth = 1): TreeLine[] {
  const lines: TreeLine[] = [];
  for (const node of nodes) {
    lines.push({ type: "row", node, depth });
    if (!node.entry.is_dir || !node.expanded) continue;
    if (node.loading) lines.push({ type: "loading", path: node.entry.path, depth: depth + 1 });
    if (node.children) lines.push(...visibleLines(node.children, depth + 1));
  }
  return lines;
}
