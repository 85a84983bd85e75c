// The panel at the left edge: the project path, the folder's file tree, the
// project's worktrees and the terminal list. The canvas store owns everything it shows except the
// tree and the selected row, which survive hiding because the panel stays
// mounted.

import { useEffect, useState } from "react";
import { FileTree, useRootListing } from "./FileTree";
import { FolderShape } from "./TreeIcon";
import { SessionList } from "./SessionList";
import { WorktreeList } from "./WorktreeList";
import { useCanvasState, useCanvasStore } from "../hooks/useCanvasStore";
import { projectPlace } from "../hosts/projectPlace";
import "./sidebar.css";

export function Sidebar() {
  const store = useCanvasStore();
  const rootPath = useCanvasState((state) => state.projectPath);
  const sidebarOpen = useCanvasState((state) => state.sidebarOpen);
  // A typed path that lists as a folder, on Enter: the project switches to it.
  const onRootChange = store.setProjectPath;
  const onToggleSidebar = () => store.setSidebarOpen(!store.getState().sidebarOpen);
  // A project on another host lists through that host's link.
  const place = projectPlace(rootPath);
  const { tree, setTree, generation, listRoot } = useRootListing(place.path, place.host);
  // What is being typed stays here until Enter: switching the project on
  // every keystroke would save a canvas for each prefix of the path and
  // replace the canvas, ending its shells, whenever a prefix is a project.
  const [draft, setDraft] = useState(rootPath);
  useEffect(() => setDraft(rootPath), [rootPath]);

  const reload = async (event: React.FormEvent) => {
    event.preventDefault();
    const path = draft.trim();
    if (path === "") return;
    const typed = projectPlace(path);
    if (await listRoot(typed.path, typed.host)) onRootChange(path);
  };

  return (
    <nav className="sidebar" aria-label="Sidebar">
      <form className="sidebar-header" onSubmit={reload}>
        <div className="sidebar-title">Repository</div>
        <input
          className="sidebar-input"
          aria-label="Repository folder"
          placeholder="/path/to/project or host:/path"
          value={draft}
          spellCheck={false}
          onChange={(event) => setDraft(event.target.value)}
        />
      </form>
      <div className="sidebar-tree">
        <div className="tree-row root-row" onClick={onToggleSidebar}>
          <button
            type="button"
            className="sidebar-toggle"
            title={sidebarOpen ? "Hide sidebar" : "Show sidebar"}
            aria-label={sidebarOpen ? "Hide sidebar" : "Show sidebar"}
          >
            <svg viewBox="0 0 16 16" aria-hidden="true">
              <path d="M2.5 4h11M2.5 8h11M2.5 12h11" stroke="currentColor" strokeWidth="1.4" strokeLinecap="round" />
            </svg>
          </button>
          <svg className="tree-icon folder" viewBox="0 0 24 24" aria-hidden="true">
            <FolderShape open />
          </svg>
          <span className="tree-name">Repository</span>
        </div>
        <FileTree
          host={place.host}
          onOpenPath={(path) => store.openFile(path, undefined, place.host)}
          tree={tree}
          setTree={setTree}
          generation={generation}
        />
      </div>
      <WorktreeList />
      <SessionList />
    </nav>
  );
}
