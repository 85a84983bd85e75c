// The panel at the left edge: the project path, the folder's file tree and
// the terminal list. The canvas owns everything it shows except the tree and
// the selected row, which survive hiding because the panel stays mounted.

import { FileTree, useRootListing } from "./FileTree";
import { FolderShape } from "./TreeIcon";
import { SessionList, type SidebarSession } from "./SessionList";
import "./sidebar.css";

export type SidebarProps = {
  rootPath: string;
  onRootPathChange: (path: string) => void;
  onRootChange: (path: string) => void;
  onOpenPath: (path: string) => void;
  sessions?: readonly SidebarSession[];
  onSelectSession: (id: string) => void;
  onRenameSession: (id: string, name: string) => void;
  sidebarOpen?: boolean;
  onToggleSidebar: () => void;
};

export function Sidebar({
  rootPath,
  onRootPathChange,
  onRootChange,
  onOpenPath,
  sessions = [],
  onSelectSession,
  onRenameSession,
  sidebarOpen = true,
  onToggleSidebar,
}: SidebarProps) {
  const { tree, setTree, generation, listRoot } = useRootListing(rootPath);

  const reload = async (event: React.FormEvent) => {
    event.preventDefault();
    if (rootPath === "") return;
    if (await listRoot(rootPath)) onRootChange(rootPath);
  };

  return (
    <aside className="sidebar">
      <form className="sidebar-header" onSubmit={reload}>
        <div className="sidebar-title">Repository</div>
        <input
          className="sidebar-input"
          placeholder="/path/to/project"
          value={rootPath}
          spellCheck={false}
          onChange={(event) => onRootPathChange(event.target.value)}
        />
      </form>
      <div className="sidebar-tree">
        <div className="tree-row root-row" onClick={onToggleSidebar}>
          <button type="button" className="sidebar-toggle" title={sidebarOpen ? "Hide sidebar" : "Show sidebar"}>
            <svg viewBox="0 0 16 16" aria-hidden="true">
              <path d="M2.5 4h11M2.5 8h11M2.5 12h11" stroke="currentColor" strokeWidth="1.4" strokeLinecap="round" />
            </svg>
          </button>
          <svg className="tree-icon folder" viewBox="0 0 24 24" aria-hidden="true">
            <FolderShape open />
          </svg>
          <span className="tree-name">Repository</span>
        </div>
        <FileTree onOpenPath={onOpenPath} tree={tree} setTree={setTree} generation={generation} />
      </div>
      <SessionList sessions={sessions} onSelectSession={onSelectSession} onRenameSession={onRenameSession} />
    </aside>
  );
}
