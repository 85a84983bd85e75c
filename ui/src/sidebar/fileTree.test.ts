import { describe, expect, it } from "vitest";
import { nodesFrom, rowIndent, treeKind, updateNode, visibleLines, type FileEntry, type TreeNode } from "./fileTree";

const file = (path: string): FileEntry => ({ name: path.split("/").pop()!, path, is_dir: false });
const folder = (path: string): FileEntry => ({ name: path.split("/").pop()!, path, is_dir: true });

describe("the sidebar's kind table", () => {
  it.each([
    ["photo.JPEG", "image"],
    ["icon.svg", "image"],
    ["clip.mkv", "video"],
    ["paper.pdf", "pdf"],
    ["App.swift", "code"],
    ["config.toml", "code"],
    ["run.zsh", "code"],
    ["README.md", "text"],
    ["server.log", "text"],
    [".env", "file"],
    ["Makefile", "file"],
    ["archive.tar.gz", "file"],
    ["trailing.", "file"],
  ])("%s is %s", (name, kind) => {
    expect(treeKind({ name, is_dir: false })).toBe(kind);
  });

  it("gives folders the folder kind whatever their name", () => {
    expect(treeKind({ name: "assets.png", is_dir: true })).toBe("folder");
  });
});

describe("tree layout", () => {
  it.each([
    [1, 26],
    [2, 40],
    [4, 68],
  ])("indents depth %i by %i pixels", (depth, pixels) => {
    expect(rowIndent(depth)).toBe(pixels);
  });

  const tree = (): TreeNode[] => [
    {
      entry: folder("/p/src"),
      expanded: true,
      loading: false,
      children: [
        { entry: folder("/p/src/lib"), expanded: true, loading: true, children: nodesFrom([file("/p/src/lib/old.ts")]) },
        { entry: file("/p/src/main.ts"), expanded: false, loading: false },
      ],
    },
    { entry: folder("/p/docs"), expanded: false, loading: false, children: nodesFrom([file("/p/docs/a.md")]) },
    { entry: file("/p/README.md"), expanded: false, loading: false },
  ];

  it("shows the loading line, then the old children, below a folder being listed", () => {
    const lines = visibleLines(tree()).map((line) =>
      line.type === "row" ? `${line.depth} ${line.node.entry.name}` : `${line.depth} loading…`,
    );
    expect(lines).toEqual(["1 src", "2 lib", "3 loading…", "3 old.ts", "2 main.ts", "1 docs", "1 README.md"]);
  });

  it("replaces a nested node and keeps every untouched branch", () => {
    const before = tree();
    const after = updateNode(before, "/p/src/lib", (node) => ({ ...node, loading: false, children: [] }));
    expect(after[0].children![0]).toMatchObject({ loading: false, children: [] });
    expect(after[0].children![1]).toBe(before[0].children![1]);
    expect(after[1]).toBe(before[1]);
    expect(before[0].children![0].loading).toBe(true);
  });
});
