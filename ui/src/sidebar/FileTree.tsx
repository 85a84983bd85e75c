// The project folder's tree: listed one level at a time with list_dir, a
// click on a file opens it, a click on a folder collapses it or lists it
// afresh and expands it.

import { useEffect, useRef, useState } from "react";
import { useCanvasStore } from "../hooks/useCanvasStore";
import { DRAGGED_PATH_TYPE } from "../components/draggedPath";
import { TreeIcon } from "./TreeIcon";
import {
  nodesFrom,
  rowIndent,
  treeKind,
  updateNode,
  visibleLines,
  type TreeNode,
} from "./fileTree";

export type FileTreeProps = {
  onOpenPath: (path: string) => void;
  /** Where the folders are listed: "" or absent for this machine. */
  host?: string;
  tree: TreeNode[];
  setTree: (change: (tree: TreeNode[]) => TreeNode[]) => void;
  /** Rises with every rebuild; results listed for an older tree are dropped. */
  generation: number;
};

export function FileTree({ onOpenPath, host = "", tree, setTree, generation }: FileTreeProps) {
  const { listFolder } = useCanvasStore();
  const [selected, setSelected] = useState<string | null>(null);
  const generationRef = useRef(generation);
  generationRef.current = generation;

  const expand = async (node: TreeNode) => {
    const path = node.entry.path;
    const listedFor = generationRef.current;
    setTree((nodes) => updateNode(nodes, path, (current) => ({ ...current, expanded: true, loading: true })));
    let children: TreeNode[];
    try {
      children = nodesFrom(await listFolder(path, host));
    } catch {
      // A folder that cannot be listed shows no children and no error.
      children = [];
    }
    if (generationRef.current !== listedFor) return;
    setTree((nodes) => updateNode(nodes, path, (current) => ({ ...current, loading: false, children })));
  };

  const onRowClick = (node: TreeNode) => {
    setSelected(node.entry.path);
    if (!node.entry.is_dir) return onOpenPath(node.entry.path);
    if (node.expanded) {
      setTree((nodes) => updateNode(nodes, node.entry.path, (current) => ({ ...current, expanded: false })));
      return;
    }
    void expand(node);
  };

  return (
    <>
      {visibleLines(tree).map((line) =>
        line.type === "loading" ? (
          <div key={`loading:${line.path}`} className="tree-loading">
            loading…
          </div>
        ) : (
          <TreeRow
            key={line.node.entry.path}
            node={line.node}
            depth={line.depth}
            selected={selected === line.node.entry.path}
            // A path of another host means nothing to this machine's terminals.
            draggable={host === ""}
            onClick={() => onRowClick(line.node)}
          />
        ),
      )}
    </>
  );
}

type TreeRowProps = { node: TreeNode; depth: number; selected: boolean; draggable: boolean; onClick: () => void };

function TreeRow({ node, depth, selected, draggable, onClick }: TreeRowProps) {
  const { entry, expanded, children } = node;
  const caret = entry.is_dir ? (expanded ? "▾" : "▸") : "";
  return (
    <div
      className={selected ? "tree-row selected" : "tree-row"}
      style={{ paddingLeft: rowIndent(depth) }}
      title={entry.path}
      data-path={entry.path}
      onClick={onClick}
      draggable={draggable}
      onDragStart={(event) => {
        event.dataTransfer.setData(DRAGGED_PATH_TYPE, entry.path);
        event.dataTransfer.setData("text/plain", entry.path);
        event.dataTransfer.effectAllowed = "copy";
      }}
    >
      <span className="tree-caret">{caret}</span>
      <TreeIcon kind={treeKind(entry)} open={expanded} />
      <span className="tree-name">{entry.name}</span>
      {entry.is_dir && expanded && children && <span className="tree-count">{children.length}</span>}
    </div>
  );
}

/** Lists `rootPath` (on `host`) whenever it changes; a failure keeps the previous tree. */
export function useRootListing(rootPath: string, host = "") {
  const { listFolder } = useCanvasStore();
  const [tree, setTreeState] = useState<TreeNode[]>([]);
  const [generation, setGeneration] = useState(0);
  const latestRequest = useRef(0);

  const replaceTree = (next: TreeNode[]) => {
    setTreeState(next);
    setGeneration((value) => value + 1);
  };

  /** Lists `path` (on `on`, this listing's host unless given) and rebuilds the tree; resolves true on success. */
  const listRoot = async (path: string, on = host): Promise<boolean> => {
    const request = ++latestRequest.current;
    try {
      const entries = await listFolder(path, on);
      // Typed paths list in quick succession; only the newest may win.
      if (request !== latestRequest.current) return false;
      replaceTree(nodesFrom(entries));
      return true;
    } catch {
      // A path that cannot be listed keeps the last listable folder's tree.
      return false;
    }
  };

  useEffect(() => {
    if (rootPath === "") {
      ++latestRequest.current;
      replaceTree([]);
      return;
    }
    void listRoot(rootPath); // It reads only refs and setters, so the newest one serves.
  }, [rootPath, host]);

  return { tree, setTree: setTreeState, generation, listRoot };
}
