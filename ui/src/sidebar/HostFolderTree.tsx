// A host's folders in the sidebar, listed through its link from its user's
// home folder; a file opens in the viewer, read through the same link.

import { useEffect, useState } from "react";
import { useCanvasStore } from "../hooks/useCanvasStore";
import { FileTree, useRootListing } from "./FileTree";

export function HostFolderTree({ host }: { host: string }) {
  const store = useCanvasStore();
  const [home, setHome] = useState<string>("");
  const [error, setError] = useState("");
  useEffect(() => {
    let current = true;
    store.homeFolder(host).then(
      (path) => current && setHome(path),
      (failure) => current && setError(failure instanceof Error ? failure.message : String(failure)),
    );
    return () => {
      current = false;
    };
  }, [store, host]);
  const { tree, setTree, generation } = useRootListing(home, host);
  if (error) {
    return (
      <div className="tree-loading" role="alert">
        {error}
      </div>
    );
  }
  return (
    <div className="host-folder-tree" data-role="host-folder-tree" data-host={host} title={home}>
      {home === "" ? (
        <div className="tree-loading">loading…</div>
      ) : (
        <FileTree host={host} onOpenPath={(path) => store.openFile(path, undefined, host)} tree={tree} setTree={setTree} generation={generation} />
      )}
    </div>
  );
}
