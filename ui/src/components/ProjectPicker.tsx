// The overlay that asks for the project folder at start: a saved project, a
// typed path that lists as a folder, or the home folder.

import { useState } from "react";
import { projectPlace } from "../hosts/projectPlace";
import type { SavedProject } from "../projects/savedProjects";
import { useCanvasStore } from "../hooks/useCanvasStore";
import "./projects.css";

export type ProjectPickerProps = {
  projects: readonly SavedProject[];
};

export function ProjectPicker({ projects }: ProjectPickerProps) {
  const { listFolder, homeFolder, setProjectPath: onOpen } = useCanvasStore();
  const [typed, setTyped] = useState("");
  const [error, setError] = useState<string | null>(null);

  const open = (path: string) => {
    setError(null);
    onOpen(path);
  };

  const openTyped = async () => {
    if (typed === "") return;
    try {
      await listFolder(typed);
    } catch (failure) {
      // Here any failure to list it means the same thing to the user; on
      // another host the link's own reason (unreachable, no server) matters.
      const remote = projectPlace(typed).host !== "";
      setError(remote ? (failure instanceof Error ? failure.message : String(failure)) : "Folder not found");
      return;
    }
    open(typed);
  };

  const openHome = async () => {
    let home: string;
    try {
      home = await homeFolder();
    } catch (failure) {
      // The picker stays open and unchanged; the other ways still work.
      console.warn("default_root failed", failure);
      return;
    }
    open(home);
  };

  return (
    <div className="project-picker">
      <div className="project-card" role="dialog" aria-modal="true" aria-labelledby="project-picker-title">
        <div className="project-title" id="project-picker-title">
          Open Project
        </div>
        <div className="project-subtitle">Pick a saved folder or open a new one.</div>
        {projects.length > 0 && (
          <div className="project-list">
            {projects.map((project) => (
              <button key={project.path} type="button" className="project-item" onClick={() => open(project.path)}>
                <span className="project-name">{project.name}</span>
                <span className="project-path">{project.path}</span>
              </button>
            ))}
          </div>
        )}
        <div className="project-input-row">
          <input
            className="project-input"
            aria-label="Project folder"
            placeholder="/path/to/project or host:/path"
            autoFocus
            value={typed}
            spellCheck={false}
            onChange={(event) => setTyped(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter" && !event.nativeEvent.isComposing) void openTyped();
            }}
          />
          <button type="button" className="btn" onClick={() => void openTyped()}>
            Open
          </button>
        </div>
        {error !== null && <div className="project-error">{error}</div>}
        <div className="project-actions">
          <button type="button" className="btn" onClick={() => void openHome()}>
            Use Home Folder
          </button>
        </div>
      </div>
    </div>
  );
}
